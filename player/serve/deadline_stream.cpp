#include "player/serve/deadline_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace bs::serve {

namespace {

// How often a wait looks whether the server is still listening.
constexpr std::chrono::milliseconds kStopCheck{50};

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

bool WaitForSocket(socket_t sock, short events, Clock::time_point deadline, const std::atomic<socket_t>& listening) {
    for (;;) {
        if (listening == INVALID_SOCKET) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto slice = std::min<Clock::duration>(deadline - now, kStopCheck);
        pollfd entry{sock, events, 0};
        const int ready =
            poll(&entry, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

DeadlineStream::DeadlineStream(socket_t sock, const ServeLimits& limits, const std::atomic<socket_t>& listening)
    : sock_(sock), limits_(limits), listening_(listening), readDeadline_(Clock::now() + limits.requestTimeout) {}

bool DeadlineStream::is_readable() const { return WaitForSocket(sock_, POLLIN, readDeadline_, listening_); }

bool DeadlineStream::is_writable() const {
    return WaitForSocket(sock_, POLLOUT, writing_ ? writeDeadline_ : Clock::now() + limits_.requestTimeout,
                         listening_);
}

ssize_t DeadlineStream::read(char* ptr, size_t size) {
    if (!WaitForSocket(sock_, POLLIN, readDeadline_, listening_)) return -1;
    ssize_t received;
    do {
        received = recv(sock_, ptr, size, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return read(ptr, size);
    return received;
}

Clock::time_point DeadlineStream::WriteDeadline() {
    if (!writing_) {
        writing_ = true;
        writeDeadline_ = Clock::now() + limits_.requestTimeout;
    }
    return writeDeadline_;
}

ssize_t DeadlineStream::write(const char* ptr, size_t size) {
    if (!WaitForSocket(sock_, POLLOUT, WriteDeadline(), listening_)) return -1;
    // Without waiting: a blocking send of a large answer would return only once the
    // client had taken nearly all of it, whatever its pace.
    ssize_t sent;
    do {
        sent = send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) sent = 0;
    // Each byte sent earns the connection the time it takes at the slowest allowed pace.
    if (sent > 0 && limits_.minSendRate > 0)
        writeDeadline_ += std::chrono::microseconds(static_cast<long long>(sent) * 1000000 /
                                                    static_cast<long long>(limits_.minSendRate));
    return sent;
}

void DeadlineStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, ip, port);
}

void DeadlineStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, ip, port);
}

}  // namespace bs::serve
