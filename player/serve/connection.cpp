/*
 * Buffers what a client socket has sent and keeps the times by which its owner can judge it late.
 * Receive appends to input_, HasWholeHead tests the unread part, and Take hands bytes out by
 * advancing consumed_, so what is unread runs from consumed_ to the end of input_. AnswerSent
 * drops what was taken and restarts the idle time. Nothing here locks, so two threads must not use
 * one connection at once.
 */
#include "player/serve/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace bs::serve {
namespace {

// What one read takes at most.
constexpr std::size_t kReadChunk = 16 * 1024;
// A head longer than this goes to the HTTP library as it is, which refuses it.
constexpr std::size_t kLongestHead = 32 * 1024;
// Bytes beyond a head (a body, or requests sent ahead) held at most.
constexpr std::size_t kMostUnread = 1024 * 1024;

// An address of another family leaves the text empty and the port as it was.
void AddressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

Connection::Connection(socket_t fd) : fd_(fd), idleSince_(Clock::now()) {}

Connection::~Connection() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
}

Connection::Receipt Connection::Receive() {
    if (consumed_ == input_.size()) {
        input_.clear();
        consumed_ = 0;
    }
    // Checked before the read, so the buffer can pass the limit by one chunk less a byte: with
    // 1,048,575 bytes unread, another 16,384 may still be added.
    if (Pending() >= kMostUnread) return Receipt::Closed;
    // Read aside and kept to its size: thousands of idle connections must not each hold
    // a read's worth of capacity.
    char buffer[kReadChunk];
    ssize_t received;
    do {
        received = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received > 0) {
        // Set only when nothing was unread, so a client that sends a byte at a time cannot push
        // its deadline back. It must come before the append, after which Pending is no longer
        // zero.
        if (Pending() == 0) requestStart_ = Clock::now();
        input_.append(buffer, static_cast<std::size_t>(received));
        return Receipt::Data;
    }
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Receipt::Nothing;
    return Receipt::Closed;
}

bool Connection::HasWholeHead() const {
    const std::string_view unread(input_.data() + consumed_, Pending());
    return unread.size() >= kLongestHead || unread.find("\r\n\r\n") != std::string_view::npos ||
           unread.find("\n\n") != std::string_view::npos;
}

std::size_t Connection::Take(char* out, std::size_t size) {
    const std::size_t taken = std::min(size, Pending());
    std::memcpy(out, input_.data() + consumed_, taken);
    consumed_ += taken;
    return taken;
}

void Connection::AnswerSent() {
    const auto now = Clock::now();
    idleSince_ = now;
    if (Pending() > 0) requestStart_ = now;
    if (consumed_ > 0) {
        // With 500 bytes held and 300 taken, the first 300 go and the 200 sent ahead move to the
        // front.
        input_.erase(0, consumed_);
        consumed_ = 0;
    }
}

const Connection::Address& Connection::Remote() {
    if (!remote_.known) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            AddressOf(address, remote_.ip, remote_.port);
        // Set even when the lookup fails: it is not tried again, and the address stays empty with
        // port 0.
        remote_.known = true;
    }
    return remote_;
}

const Connection::Address& Connection::Local() {
    if (!local_.known) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            AddressOf(address, local_.ip, local_.port);
        local_.known = true;
    }
    return local_;
}

const std::string& Connection::RemoteIp() { return Remote().ip; }
int Connection::RemotePort() { return Remote().port; }
const std::string& Connection::LocalIp() { return Local().ip; }
int Connection::LocalPort() { return Local().port; }

}  // namespace bs::serve
