#pragma once
// A connection as cpp-httplib reads and writes it, with a deadline for what it reads and
// a pace for what it writes (serve_limits.h). Reads take what the connection already
// holds before they touch the socket; small writes are gathered and leave in one send
// when the answer is complete (Flush), so a small file costs one send, not a poll and a
// send for its head and again for its body. Each wait also ends when the server stops
// listening, so stopping the server never waits out a slow client.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>

#include "player/serve/connection.h"
#include "player/serve/serve_limits.h"

namespace bs::serve {

// Waits until `sock` is ready for `events` (poll flags), the deadline passes or the
// listening socket is closed; true only when ready.
bool WaitForSocket(socket_t sock, short events, Clock::time_point deadline, const std::atomic<socket_t>& listening);

class DeadlineStream final : public httplib::Stream {
public:
    // The request's deadline runs from the connection's RequestStart().
    DeadlineStream(Connection& connection, const ServeLimits& limits, const std::atomic<socket_t>& listening);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return connection_.Fd(); }

    // Sends what was gathered; false when the client did not take it in time.
    bool Flush();

private:
    Clock::time_point WriteDeadline();
    // One send of what the socket takes now, after waiting for room; -1 once the
    // deadline passed or the connection failed.
    ssize_t SendSome(const char* ptr, size_t size);

    Connection& connection_;
    const ServeLimits& limits_;
    const std::atomic<socket_t>& listening_;
    Clock::time_point readDeadline_;
    Clock::time_point writeDeadline_{};
    bool writing_ = false;
    std::string gathered_;
};

}  // namespace bs::serve
