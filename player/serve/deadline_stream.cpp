/*
 * Reads and writes one connection without blocking longer than its deadlines allow. Reads drain
 * what the connection has buffered and poll only when that is empty, against a deadline fixed at
 * construction. Writes collect in gathered_ and reach the socket through SendSome, which pushes
 * the write deadline back as bytes leave. Nothing here flushes on destruction, so the owner must
 * call Flush after the last write or the tail of the answer stays unsent.
 */
#include "player/serve/deadline_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace bs::serve {

namespace {

// How often a wait looks whether the server is still listening.
constexpr std::chrono::milliseconds kStopCheck{50};
// Writes up to this size are gathered; larger ones go out as they come.
constexpr std::size_t kGatherLimit = 16 * 1024;

}  // namespace

bool WaitForSocket(socket_t sock, short events, Clock::time_point deadline, const std::atomic<socket_t>& listening) {
    for (;;) {
        if (listening == INVALID_SOCKET) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // With 120 ms left the waits are 50, 50 and 20 ms, and the stop check runs before each.
        const auto slice = std::min<Clock::duration>(deadline - now, kStopCheck);
        pollfd entry{sock, events, 0};
        // Rounded up: a remainder under a millisecond cut to 0 would make poll return at once and
        // this loop spin until the deadline.
        const int ready =
            poll(&entry, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        // poll also reports an error or a hang-up this way, so true does not promise that the next
        // send or receive succeeds.
        if (ready > 0) return true;
        // An interrupted poll goes round again; the deadline is absolute, so signals cannot
        // stretch the wait.
        if (ready < 0 && errno != EINTR) return false;
    }
}

DeadlineStream::DeadlineStream(Connection& connection, const ServeLimits& limits,
                               const std::atomic<socket_t>& listening)
    : connection_(connection),
      limits_(limits),
      listening_(listening),
      readDeadline_(connection.RequestStart() + limits.requestTimeout) {}

bool DeadlineStream::is_readable() const {
    return connection_.Pending() > 0 || WaitForSocket(connection_.Fd(), POLLIN, readDeadline_, listening_);
}

// Before the first send there is no write deadline yet, so this allows a full requestTimeout from
// now without starting the clock.
bool DeadlineStream::is_writable() const {
    return WaitForSocket(connection_.Fd(), POLLOUT, writing_ ? writeDeadline_ : Clock::now() + limits_.requestTimeout,
                         listening_);
}

// Returns 0 when the client closed and -1 when the wait failed or ran out; otherwise up to `size`
// bytes, possibly fewer.
ssize_t DeadlineStream::read(char* ptr, size_t size) {
    while (connection_.Pending() == 0) {
        switch (connection_.Receive()) {
        case Connection::Receipt::Data:
            break;
        case Connection::Receipt::Closed:
            return 0;
        case Connection::Receipt::Nothing:
            if (!WaitForSocket(connection_.Fd(), POLLIN, readDeadline_, listening_)) return -1;
            break;
        }
    }
    return static_cast<ssize_t>(connection_.Take(ptr, size));
}

// The clock starts with the first send rather than with the request, so time spent preparing the
// answer is not held against the client.
Clock::time_point DeadlineStream::WriteDeadline() {
    if (!writing_) {
        writing_ = true;
        writeDeadline_ = Clock::now() + limits_.requestTimeout;
    }
    return writeDeadline_;
}

// May return 0 after waiting for room: nothing was sent, but the deadline has not passed and the
// caller can try again.
ssize_t DeadlineStream::SendSome(const char* ptr, size_t size) {
    if (writing_ && Clock::now() >= writeDeadline_) return -1;
    // Without waiting: a blocking send of a large answer would return only once the
    // client had taken nearly all of it, whatever its pace.
    ssize_t sent;
    do {
        sent = send(connection_.Fd(), ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitForSocket(connection_.Fd(), POLLOUT, WriteDeadline(), listening_)) return -1;
        sent = 0;
    }
    if (sent < 0) return -1;
    // Starts the clock if this was the first send, so the credit below is added to a real
    // deadline. At 16384 bytes a second, 16384 bytes sent add 1000000 microseconds, one second.
    WriteDeadline();
    // Each byte sent earns the connection the time it takes at the slowest allowed pace.
    if (sent > 0 && limits_.minSendRate > 0)
        writeDeadline_ += std::chrono::microseconds(static_cast<long long>(sent) * 1000000 /
                                                    static_cast<long long>(limits_.minSendRate));
    return sent;
}

ssize_t DeadlineStream::write(const char* ptr, size_t size) {
    if (gathered_.size() + size <= kGatherLimit) {
        gathered_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    // What was gathered must leave before the new bytes, or the answer would go out of order.
    if (!Flush()) return -1;
    if (size <= kGatherLimit) {
        gathered_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    // A large piece skips the buffer and may be sent in part; the returned count tells the caller
    // where to continue.
    return SendSome(ptr, size);
}

// The buffer is cleared only once everything is sent. After false it still holds bytes that
// already left, so the connection has to be given up, not flushed again.
bool DeadlineStream::Flush() {
    std::size_t offset = 0;
    while (offset < gathered_.size()) {
        const ssize_t sent = SendSome(gathered_.data() + offset, gathered_.size() - offset);
        if (sent < 0) return false;
        offset += static_cast<std::size_t>(sent);
    }
    gathered_.clear();
    return true;
}

void DeadlineStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = connection_.RemoteIp();
    port = connection_.RemotePort();
}

void DeadlineStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip = connection_.LocalIp();
    port = connection_.LocalPort();
}

}  // namespace bs::serve
