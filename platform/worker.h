// Link-time: defined once, in engine/engine.cpp and engine/worker_pool.cpp.
#pragma once
// Bulk work off the main thread: writing files, unpacking, hashing. A job runs on the
// engine's worker pool (sized to the cores, at least one worker); it owns what it works
// on and touches no scene object. Its result is published on the main thread, in the
// order the jobs were started, so a routine that waits on it resumes, and its callbacks
// run, in the same order as if the work had run inline.
//
//   auto job = RunOnWorker([bytes = std::move(bytes)] { return Unpack(bytes); });
//   co_await job.Wait();
//   Bytes unpacked = job.TakeResult();   // raises what the job raised
//
// Destroying a job before it is done (its routine was stopped) abandons it: a job not
// yet begun never runs, and the result of one already running is dropped.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/error.h"
#include "platform/routine.h"

namespace bs {

namespace detail {

struct WorkerJobState : WaitCondition {
    // Runs on a worker; stores the result or the error in the derived state.
    std::function<void()> work;
    std::exception_ptr error;
    // Set by the worker when the job ran (or was skipped, abandoned).
    std::atomic<bool> finished{false};
    // Set by the job's owner when nobody waits for it any more.
    std::atomic<bool> abandoned{false};

    // Main thread only, from the moment the engine publishes the job.
    bool done = false;
    std::uint64_t order = 0;
    bool IsDone() const override { return done; }
    std::uint64_t CompletionOrder() const override { return order; }
    // The engine's pool announces each job it publishes.
    bool AnnouncesDone() const override { return true; }
};

// Hands the job to this thread's engine. Raises when no engine runs.
void SubmitWorkerJob(std::shared_ptr<WorkerJobState> job);

}  // namespace detail

// Runs a plain task on the engine's workers, from any thread: for work that follows
// bytes as they arrive on another thread, with no result to publish. Tasks posted once
// the engine has stopped its workers are dropped unrun.
using WorkerPoster = std::function<void(std::function<void()>)>;

// The poster of this thread's engine; raises when no engine runs.
WorkerPoster WorkerTaskPoster();

template <class T>
class WorkerJob {
public:
    struct State : detail::WorkerJobState {
        std::optional<T> result;
    };

    explicit WorkerJob(std::shared_ptr<State> state) : state_(std::move(state)) {}
    WorkerJob(WorkerJob&&) noexcept = default;
    WorkerJob& operator=(WorkerJob&& other) noexcept {
        if (this != &other) {
            Abandon();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    WorkerJob(const WorkerJob&) = delete;
    WorkerJob& operator=(const WorkerJob&) = delete;
    ~WorkerJob() { Abandon(); }

    bool IsDone() const { return state_ && state_->done; }
    // Among jobs done in the same frame, which was published first.
    std::uint64_t CompletionOrder() const { return state_ ? state_->order : 0; }
    // What a routine awaits; keeps the job's state alive while it waits.
    ConditionAwaiter Wait() const {
        if (!state_) throw Error("WorkerJob: the job was moved away");
        return ConditionAwaiter(std::shared_ptr<const WaitCondition>(state_));
    }
    // The result, once done; raises what the job raised. Only once.
    T TakeResult() {
        if (!IsDone()) throw Error("WorkerJob: the result was asked for before the job was done");
        if (state_->error) std::rethrow_exception(state_->error);
        if (!state_->result) throw Error("WorkerJob: the result was already taken");
        T value = std::move(*state_->result);
        state_->result.reset();
        return value;
    }

private:
    void Abandon() {
        if (state_ && !state_->done) state_->abandoned = true;
        state_.reset();
    }
    std::shared_ptr<State> state_;
};

template <class Work>
auto RunOnWorker(Work work) -> WorkerJob<std::invoke_result_t<Work&>> {
    using T = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<T>, "a worker job returns its result");
    auto state = std::make_shared<typename WorkerJob<T>::State>();
    // The pool holds the state while the job runs, so the raw pointer stays valid.
    state->work = [raw = state.get(), work = std::move(work)]() mutable {
        try {
            raw->result.emplace(work());
        } catch (...) {
            raw->error = std::current_exception();
        }
    };
    detail::SubmitWorkerJob(state);
    return WorkerJob<T>(std::move(state));
}

}  // namespace bs
