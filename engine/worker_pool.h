#pragma once
// The engine's workers for RunOnWorker (platform/worker.h). Threads start with the
// first job; finished jobs are published on the main thread in the order they were
// submitted, once per frame before routines resume.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/worker.h"

namespace bs {

class WorkerPool {
public:
    // 0: one worker per core, at least one.
    explicit WorkerPool(std::size_t workers = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Main thread.
    void Submit(std::shared_ptr<detail::WorkerJobState> job);
    // Main thread: marks done every finished job that no unfinished one precedes.
    void Publish();
    // Any thread: runs the task on a worker, never published. Dropped once stopped.
    void Post(std::function<void()> task);
    // Any thread, even after the pool is gone: a poster that posts to this pool while
    // it runs and drops tasks after.
    WorkerPoster Poster() const;
    // Called on a worker each time a submitted job has finished (its publication waits
    // for the main thread). Set before the first Submit.
    void OnJobFinished(std::function<void()> finished) { jobFinished_ = std::move(finished); }
    // Jobs submitted and not yet published.
    std::size_t InFlight() const { return submitted_.size(); }
    // Stops the workers after the job each is running; jobs not begun never run.
    void Stop();

private:
    void Work();
    void RunJob(detail::WorkerJobState& job);
    // Under mutex_: queues the job and starts a worker for it when all are busy.
    void Enqueue(const std::shared_ptr<detail::WorkerJobState>& job);

    // What a poster reaches the pool through; cut off when the pool stops.
    struct Gate {
        std::mutex mutex;
        WorkerPool* pool = nullptr;
    };
    std::shared_ptr<Gate> gate_;

    std::function<void()> jobFinished_;
    std::size_t workerCount_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<detail::WorkerJobState>> queue_;  // guarded by mutex_
    std::size_t busy_ = 0;  // threads running a job; guarded by mutex_
    bool stopping_ = false;                                       // guarded by mutex_
    // Main thread only: in submission order, until published.
    std::deque<std::shared_ptr<detail::WorkerJobState>> submitted_;
    std::uint64_t published_ = 0;
};

}  // namespace bs
