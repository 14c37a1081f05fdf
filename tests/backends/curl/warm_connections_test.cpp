// Connections opened ahead to a host: handed to curl only connected, alive, to the very
// address it connects to, and never older than the pool allows. (Every transport test
// fetches through them.)
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backends/curl/warm_connections.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

// A loopback listener that accepts when told to and may close what it accepted.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }
    // The address curl would connect to for Url().
    curl_sockaddr Address(int port = 0) const {
        curl_sockaddr a{};
        a.family = AF_INET;
        a.socktype = SOCK_STREAM;
        a.protocol = IPPROTO_TCP;
        a.addrlen = sizeof(sockaddr_in);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<std::uint16_t>(port ? port : port_));
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::memcpy(&a.addr, &in, sizeof in);
        return a;
    }
    void AcceptAndClose(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const int fd = ::accept(fd_, nullptr, nullptr);
            if (fd >= 0) ::close(fd);
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(WarmConnectionsTest, HandsCurlAConnectedSocketToTheSameAddressOnceAndTellsItNotToConnect) {
    Listener server;
    auto pool = std::make_shared<WarmConnections>();
    pool->WarmFor(server.Url());
    pool->WarmFor(server.Url());  // a host is warmed once
    const curl_sockaddr address = server.Address();
    curl_socket_t fd = CURL_SOCKET_BAD;
    ASSERT_TRUE(WaitUntil([&] { return (fd = pool->Take(address)) != CURL_SOCKET_BAD; }));
    EXPECT_TRUE(pool->HandedOut(fd));
    EXPECT_FALSE(pool->HandedOut(fd)) << "asked about once, when curl sets it up";
    ::close(fd);
    // The rest of kPerHost, and not one more.
    std::size_t taken = 1;
    while (WaitUntil([&] { return (fd = pool->Take(address)) != CURL_SOCKET_BAD; },
                     std::chrono::milliseconds(500))) {
        ::close(fd);
        ++taken;
    }
    EXPECT_EQ(taken, WarmConnections::kPerHost);
}

TEST(WarmConnectionsTest, AnotherAddressGetsNothing) {
    Listener server, other;
    auto pool = std::make_shared<WarmConnections>();
    pool->WarmFor(server.Url());
    ASSERT_TRUE(WaitUntil([&] { return pool->Waiting() == WarmConnections::kPerHost; }));
    EXPECT_EQ(pool->Take(other.Address()), CURL_SOCKET_BAD);
    EXPECT_FALSE(pool->HandedOut(0));
}

TEST(WarmConnectionsTest, AConnectionTheServerClosedOrThatWaitedTooLongIsNotHandedOut) {
    Listener server;
    auto pool = std::make_shared<WarmConnections>();
    pool->WarmFor(server.Url());
    ASSERT_TRUE(WaitUntil([&] { return pool->Waiting() == WarmConnections::kPerHost; }));
    server.AcceptAndClose(WarmConnections::kPerHost);
    EXPECT_TRUE(WaitUntil([&] { return pool->Waiting() == 0; }));
    EXPECT_EQ(pool->Take(server.Address()), CURL_SOCKET_BAD);

    Listener quiet;
    pool->WarmFor(quiet.Url());
    ASSERT_TRUE(WaitUntil([&] { return pool->Waiting() == WarmConnections::kPerHost; }));
    // Alive, but older than a server may let a connection wait for its first request.
    EXPECT_TRUE(WaitUntil([&] { return pool->Waiting() == 0; }));
    EXPECT_EQ(pool->Take(quiet.Address()), CURL_SOCKET_BAD);
}

TEST(WarmConnectionsTest, OnlyHttpAddressesAreWarmed) {
    auto pool = std::make_shared<WarmConnections>();
    for (const char* url : {"file:///tmp/x", "ftp://127.0.0.1/x", "not an address", ""}) pool->WarmFor(url);
    EXPECT_EQ(pool->Waiting(), 0u);
}

}  // namespace
}  // namespace bs::test
