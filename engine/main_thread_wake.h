#pragma once
// What lets the player loop sleep until the next frame is due and still hand over, at
// once, a transfer or a worker job that finishes meanwhile. Signal from any thread;
// the main thread waits.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bs {

class MainThreadWake {
public:
    // Any thread, without blocking for long.
    void Signal() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        woken_.notify_one();
    }
    // Main thread: true when signalled before `deadline` (the signal is consumed),
    // false when the deadline came first.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        const bool signalled = woken_.wait_until(lock, deadline, [this] { return signalled_; });
        signalled_ = false;
        return signalled;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool signalled_ = false;
};

}  // namespace bs
