#pragma once
// A connection's socket as cpp-httplib reads and writes it, with a deadline for what it
// reads and a pace for what it writes (serve_limits.h). Each wait also ends when the
// server stops listening, so stopping the server never waits out a slow client.
#include <httplib.h>

#include <atomic>
#include <chrono>

#include "player/serve/serve_limits.h"

namespace bs::serve {

using Clock = std::chrono::steady_clock;

// Waits until `sock` is ready for `events` (poll flags), the deadline passes or the
// listening socket is closed; true only when ready.
bool WaitForSocket(socket_t sock, short events, Clock::time_point deadline, const std::atomic<socket_t>& listening);

class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(socket_t sock, const ServeLimits& limits, const std::atomic<socket_t>& listening);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock_; }

private:
    Clock::time_point WriteDeadline();

    socket_t sock_;
    const ServeLimits& limits_;
    const std::atomic<socket_t>& listening_;
    Clock::time_point readDeadline_;
    Clock::time_point writeDeadline_{};
    bool writing_ = false;
};

}  // namespace bs::serve
