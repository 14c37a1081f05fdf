#include "engine/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#if BS_WITH_MIMALLOC
#include <mimalloc.h>
#endif

namespace bs {

namespace {

// The cores this process may run on: a process pinned to a few (a container's share, a
// big.LITTLE cluster, taskset) gains nothing from more threads than it has cores.
std::size_t UsableCores() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<std::size_t>(CPU_COUNT(&set));
#endif
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// A worker that has been idle this long gives back the memory its jobs freed. Blocks
// another thread frees (a file's bytes, once its stage took them) return to the pages of
// the worker that made them only when that worker calls the allocator again, so a worker
// that unpacked large files and then waits would hold them under the next phase's memory
// (the scripts' heap). A busy worker reuses them instead.
constexpr auto kIdleBeforeReturningMemory = std::chrono::milliseconds(5);

void ReturnThisThreadsFreedMemory() {
#if BS_WITH_MIMALLOC
    mi_collect(true);
#endif
}

}  // namespace

WorkerPool::WorkerPool(std::size_t workers) : workerCount_(workers ? workers : UsableCores()) {
    gate_ = std::make_shared<Gate>();
    gate_->pool = this;
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Submit(std::shared_ptr<detail::WorkerJobState> job) {
    submitted_.push_back(job);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // never runs; stays unpublished like an abandoned job
        Enqueue(job);
    }
    wake_.notify_one();
}

void WorkerPool::Post(std::function<void()> task) {
    auto job = std::make_shared<detail::WorkerJobState>();
    job->work = std::move(task);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        Enqueue(job);
    }
    wake_.notify_one();
}

WorkerPoster WorkerPool::Poster() const {
    return [gate = gate_](std::function<void()> task) {
        std::lock_guard lock(gate->mutex);
        if (gate->pool) gate->pool->Post(std::move(task));
    };
}

void WorkerPool::Enqueue(const std::shared_ptr<detail::WorkerJobState>& job) {
    queue_.push_back(job);
    // A thread busy with a long job (packing a file) does not take the next one: a new
    // thread is started while fewer are idle than jobs wait.
    if (threads_.size() < workerCount_ && threads_.size() - busy_ < queue_.size()) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the workers there are take it, and with none at all
            // it runs here, its result still published in its turn.
            if (threads_.empty()) {
                queue_.pop_back();
                RunJob(*job);
            }
        }
    }
}

void WorkerPool::RunJob(detail::WorkerJobState& job) {
    if (!job.abandoned) job.work();
    // The work may hold the job's inputs; they go now, on this thread.
    job.work = nullptr;
    job.finished = true;
    if (jobFinished_) jobFinished_();
}

void WorkerPool::Work() {
    bool freedSinceReturned = false;
    for (;;) {
        std::shared_ptr<detail::WorkerJobState> job;
        {
            std::unique_lock lock(mutex_);
            const auto woken = [this] { return stopping_ || !queue_.empty(); };
            if (freedSinceReturned && !wake_.wait_for(lock, kIdleBeforeReturningMemory, woken)) {
                lock.unlock();
                ReturnThisThreadsFreedMemory();
                freedSinceReturned = false;
                continue;
            }
            wake_.wait(lock, woken);
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        RunJob(*job);
        freedSinceReturned = true;
        std::lock_guard lock(mutex_);
        --busy_;
    }
}

void WorkerPool::Publish() {
    while (!submitted_.empty() && submitted_.front()->finished) {
        auto& job = *submitted_.front();
        job.order = ++published_;
        job.done = true;
        // Kept alive across the announcement, which may resume the job's routine.
        const std::shared_ptr<detail::WorkerJobState> held = std::move(submitted_.front());
        submitted_.pop_front();
        held->Announce();
    }
}

void WorkerPool::Stop() {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->pool = nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
    submitted_.clear();
}

}  // namespace bs
