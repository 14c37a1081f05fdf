/*
 * Runs queued tasks on threads that are started on demand and share one mutex-guarded queue.
 */
#include "player/serve/worker_pool.h"

#include <algorithm>

namespace bs::serve {

// At least one worker, or queued tasks would never run.
WorkerPool::WorkerPool(std::size_t maxWorkers) : maxWorkers_(std::max<std::size_t>(maxWorkers, 1)) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Every queued task beyond the idle workers needs a worker of its own.
    if (tasks_.size() > idle_ && workers_.size() < maxWorkers_) workers_.emplace_back([this] { Work(); });
    wake_.notify_one();
}

void WorkerPool::shutdown() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Taken out under the lock but joined outside it, because workers need the mutex to
        // finish. A second call, from the destructor, finds no threads left.
        workers.swap(workers_);
    }
    wake_.notify_all();
    for (std::thread& worker : workers) worker.join();
}

void WorkerPool::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        // Empty here means stopping, so the queue is drained before a worker leaves.
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // Released so other workers and enqueue can proceed during the task.
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace bs::serve
