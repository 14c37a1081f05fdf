/*
 * Holds connections that are idle or have sent part of a request, and waits on them all with epoll
 * on one thread. Park arms a connection for one event; when it fires, Run takes the connection out
 * of parked_ and Take reads it until it is handed to ready_, parked again or destroyed. Ownership
 * moves with the unique_ptr, so dropping it closes the socket. mutex_ guards parked_ and stopped_,
 * which other threads reach through Park and Stop.
 */
#include "player/serve/connection_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/error.h"

namespace bs::serve {
namespace {

// How often deadlines are looked at.
constexpr std::chrono::milliseconds kSweep{50};

}  // namespace

// The limits are kept by reference, so they must outlive the loop.
ConnectionLoop::ConnectionLoop(const ServeLimits& limits, Ready ready)
    : limits_(limits),
      ready_(std::move(ready)),
      epoll_(epoll_create1(EPOLL_CLOEXEC)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (epoll_ < 0 || wake_ < 0) throw Error("cannot watch connections (epoll)");
    epoll_event event{};
    event.events = EPOLLIN;
    // A null pointer tells the wake descriptor from the connections, whose events carry their
    // address.
    event.data.ptr = nullptr;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
}

ConnectionLoop::~ConnectionLoop() {
    Stop();
    close(wake_);
    close(epoll_);
}

void ConnectionLoop::Start() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable() && !stopped_) thread_ = std::thread([this] { Run(); });
}

void ConnectionLoop::Park(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    epoll_event event{};
    // Each arming gives one event. Arming again also reports bytes that arrived after the last
    // read, so none are missed between Receive and this call.
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = connection.get();
    const int operation = connection->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (epoll_ctl(epoll_, operation, connection->Fd(), &event) != 0) return;
    connection->watched = true;
    Connection* key = connection.get();
    // The event may fire before this insert, but Run needs the same mutex to look up the key, so
    // it finds the entry.
    parked_.emplace(key, std::move(connection));
}

// Must not be called from the ready callback, which runs on the thread joined here. The flag is
// set before the wake, so the woken thread sees it and returns. The join is made without the
// mutex, which Run needs to read the flag.
void ConnectionLoop::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    std::unordered_map<Connection*, std::unique_ptr<Connection>> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(parked_);
    }
}

void ConnectionLoop::Run() {
    std::vector<epoll_event> events(256);
    auto nextSweep = Clock::now() + kSweep;
    for (;;) {
        const int count = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                     static_cast<int>(kSweep.count()));
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
        }
        if (count < 0 && errno != EINTR) return;
        for (int i = 0; i < count; ++i) {
            auto* key = static_cast<Connection*>(events[static_cast<std::size_t>(i)].data.ptr);
            if (key == nullptr) continue;
            std::unique_ptr<Connection> connection;
            {
                // Released before Take, which may call Park and lock the same mutex.
                std::lock_guard lock(mutex_);
                const auto found = parked_.find(key);
                if (found == parked_.end()) continue;
                connection = std::move(found->second);
                parked_.erase(found);
            }
            Take(std::move(connection));
        }
        const auto now = Clock::now();
        if (now >= nextSweep) {
            CloseExpired(now);
            nextSweep = now + kSweep;
        }
    }
}

void ConnectionLoop::Take(std::unique_ptr<Connection> connection) {
    for (;;) {
        switch (connection->Receive()) {
        case Connection::Receipt::Closed:
            return;
        case Connection::Receipt::Nothing:
            Park(std::move(connection));
            return;
        case Connection::Receipt::Data:
            // Without an empty line, two full reads of 16 KiB reach the 32 KiB at which
            // HasWholeHead is true, so the reading ends there.
            if (connection->HasWholeHead()) {
                ready_(std::move(connection));
                return;
            }
            break;
        }
    }
}

void ConnectionLoop::CloseExpired(Clock::time_point now) {
    std::vector<std::unique_ptr<Connection>> expired;
    {
        std::lock_guard lock(mutex_);
        for (auto it = parked_.begin(); it != parked_.end();) {
            const Connection& connection = *it->second;
            // Unread bytes mean a request has begun, and its time runs from the first of them;
            // otherwise the idle time counts.
            const bool late = connection.Pending() > 0 ? now >= connection.RequestStart() + limits_.requestTimeout
                                                       : now >= connection.IdleSince() + limits_.keepAliveTimeout;
            if (late) {
                expired.push_back(std::move(it->second));
                it = parked_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Closed outside the lock: a close with unread bytes sends a reset, which takes a moment.
}

}  // namespace bs::serve
