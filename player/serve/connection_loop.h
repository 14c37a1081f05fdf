#pragma once
// Watches the connections that have no whole request yet, on one thread, so that clients
// that connect and send nothing, or a byte now and then, hold a few bytes of memory each
// instead of a worker. A connection leaves the loop once its request's head is in (to be
// answered on a worker), and is closed when the request's deadline or the idle time of a
// kept-alive connection runs out (serve_limits.h).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "player/serve/connection.h"
#include "player/serve/serve_limits.h"

namespace bs::serve {

class ConnectionLoop {
public:
    // Called on the loop's thread with each connection whose head is in.
    using Ready = std::function<void(std::unique_ptr<Connection>)>;

    ConnectionLoop(const ServeLimits& limits, Ready ready);
    ~ConnectionLoop();
    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;

    void Start();
    // Hands a connection to the loop, from any thread; once stopped, closes it instead.
    void Park(std::unique_ptr<Connection> connection);
    // Closes every connection it holds and joins its thread; a second call does nothing.
    void Stop();

private:
    void Run();
    // Reads what a connection that became readable sent; hands it on, parks it again or
    // drops it.
    void Take(std::unique_ptr<Connection> connection);
    void CloseExpired(Clock::time_point now);

    const ServeLimits& limits_;
    Ready ready_;
    int epoll_ = -1;
    int wake_ = -1;
    std::mutex mutex_;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> parked_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace bs::serve
