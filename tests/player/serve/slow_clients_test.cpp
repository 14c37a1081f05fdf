// The content server against clients that send or read a byte now and then: they are
// cut off by the request's deadline, not kept alive by each byte, and while they are held
// open others are still answered.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/serve/content_tree_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

using namespace std::chrono_literals;

// A loopback connection driven by hand, byte by byte.
class RawClient {
public:
    explicit RawClient(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(text.size());
    }
    // Reads what has arrived, up to `most` bytes, without waiting; false once the
    // server has closed the connection.
    bool StillOpen(std::size_t most = SIZE_MAX) {
        char buffer[65536];
        for (std::size_t read = 0; read < most;) {
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, most - read), MSG_DONTWAIT);
            if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            received_ += static_cast<std::size_t>(n);
            read += static_cast<std::size_t>(n);
        }
        return true;
    }
    std::size_t Received() const { return received_; }
    // Everything read so far (StillOpen keeps only the count).
    bool ReadInto(std::string& text) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::size_t received_ = 0;
};

// Clients that began a request and add one header byte at a time, each at its own pace.
class Drip {
public:
    explicit Drip(std::chrono::milliseconds interval) : interval_(interval), next_(Clock::now()) {}
    void Start(RawClient& client) {
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send("GET /file.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
        clients_.push_back(&client);
    }
    void operator()() {
        if (Clock::now() < next_) return;
        next_ = Clock::now() + interval_;
        for (RawClient* client : clients_) client->Send("a");
    }

private:
    std::chrono::milliseconds interval_;
    Clock::time_point next_;
    std::vector<RawClient*> clients_;
};

class SlowClientsTest : public ::testing::Test {
protected:
    SlowClientsTest() { std::ofstream(root.Path() / "file.txt", std::ios::binary) << "hello"; }

    TempDir root;
};

TEST_F(SlowClientsTest, FiftySlowClientsHeldOpenLeaveAProbeAnswered) {
    serve::ContentTreeServer server(root.Path().string());
    std::vector<std::unique_ptr<RawClient>> slow;
    Drip drip(100ms);
    for (int i = 0; i < 50; ++i) {
        slow.push_back(std::make_unique<RawClient>(server.Port()));
        drip.Start(*slow.back());
    }
    // Every slow client has reached the server before the probe.
    StepFor(300ms, drip);

    // The probe runs on a thread of its own while this one keeps the slow clients dripping.
    int status = 0;
    std::string body;
    std::atomic<bool> probed = false;
    std::thread prober([&] {
        httplib::Client client("127.0.0.1", server.Port());
        client.set_read_timeout(30, 0);
        if (auto probe = client.Get("/file.txt")) {
            status = probe->status;
            body = probe->body;
        }
        probed = true;
    });
    const bool answered = StepUntil([&] { return probed.load(); }, drip);
    prober.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "hello");
    // Answered while they are held, not after the server let them go.
    for (auto& client : slow) EXPECT_TRUE(client->StillOpen());
}

// Far more clients than workers, each with a request begun and never finished, and a
// deadline that would hold a worker each for two minutes: they wait without workers, and
// a client that sends its request whole is answered while they are held.
TEST_F(SlowClientsTest, HundredsOfSlowClientsBeyondTheWorkersLeaveAProbeAnswered) {
    serve::ServeLimits limits;
    limits.maxWorkers = 4;
    limits.requestTimeout = 120s;
    serve::ContentTreeServer server(root.Path().string(), "127.0.0.1", 0, {}, std::nullopt, limits);
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<RawClient>(server.Port()));
        ASSERT_TRUE(slow.back()->Connected());
        // Half have sent part of a head; the others nothing at all.
        if (i % 2 == 0) {
            ASSERT_TRUE(slow.back()->Send("GET /file.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
        }
    }
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(30, 0);
    auto probe = client.Get("/file.txt");
    ASSERT_TRUE(probe) << httplib::to_string(probe.error());
    EXPECT_EQ(probe->status, 200);
    EXPECT_EQ(probe->body, "hello");
    for (auto& client : slow) EXPECT_TRUE(client->StillOpen());
}

// A boot and a download of many files ask on one connection again and again: it stays
// open for well over a hundred requests, asked one after another or sent ahead.
TEST_F(SlowClientsTest, AKeptAliveConnectionServesManyRequests) {
    serve::ContentTreeServer server(root.Path().string());
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    const std::string request = "GET /file.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string received;
    auto answers = [&] {
        std::size_t count = 0;
        for (std::size_t at = received.find("\r\n\r\nhello"); at != std::string::npos;
             at = received.find("\r\n\r\nhello", at + 1))
            ++count;
        return count;
    };
    bool open = true;
    for (std::size_t i = 1; i <= 150 && open; ++i) {
        ASSERT_TRUE(client.Send(request)) << "request " << i;
        ASSERT_TRUE(WaitUntil([&] { return !(open = client.ReadInto(received)) || answers() == i; })) << i;
    }
    std::string ahead;
    for (int i = 0; i < 50; ++i) ahead += request;
    ASSERT_TRUE(client.Send(ahead));
    EXPECT_TRUE(WaitUntil([&] { return !(open = client.ReadInto(received)) || answers() == 200; }));
    EXPECT_EQ(answers(), 200u);
    EXPECT_TRUE(open);
    EXPECT_EQ(received.find("Connection: close"), std::string::npos);
}

TEST_F(SlowClientsTest, ARequestArrivingAByteAtATimeIsCutOffAtItsDeadline) {
    serve::ServeLimits limits;
    limits.requestTimeout = 500ms;
    serve::ContentTreeServer server(root.Path().string(), "127.0.0.1", 0, {}, std::nullopt, limits);
    RawClient client(server.Port());
    Drip drip(50ms);
    drip.Start(client);
    // A per-byte timeout of 500 ms would never end this one: a byte comes every 50 ms.
    EXPECT_TRUE(StepUntil([&] { return !client.StillOpen(); }, drip));
}

TEST_F(SlowClientsTest, AClientReadingItsAnswerTooSlowlyIsCutOff) {
    const std::size_t size = 32u << 20;
    std::ofstream(root.Path() / "big.bin", std::ios::binary) << std::string(size, 'x');
    serve::ServeLimits limits;
    limits.requestTimeout = 200ms;
    limits.minSendRate = 8u << 20;
    serve::ContentTreeServer server(root.Path().string(), "127.0.0.1", 0, {}, std::nullopt, limits);
    RawClient client(server.Port(), 4096);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // 4 KiB every 100 ms, far below the pace the server asks for, long enough for the
    // server to give up; then what the sockets still hold is drained at full speed. A
    // server that kept sending would deliver the whole file in that drain.
    StepFor(2s, [&] {
        client.StillOpen(4096);
        std::this_thread::sleep_for(100ms);
    });
    EXPECT_TRUE(WaitUntil([&] { return !client.StillOpen(); }));
    EXPECT_LT(client.Received(), size);
}

}  // namespace
}  // namespace bs::test
