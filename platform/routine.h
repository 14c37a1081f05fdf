// Header only: WaitCondition is the interface a waitable implements (a request, a job, a bundle opening).
#pragma once
// Resumable routines: C++20 coroutines started on a component and resumed by the
// engine's frame loop. A routine waits with co_await on NextFrame(), EndOfFrame() or
// any WaitCondition (a web request, a bundle opening, ...).
//
//   Routine Fetch() {
//       auto request = UrlRequest::Get(url);
//       co_await request.Send();
//       ...
//   }
//   component.StartCoroutine(Fetch());
//
// Stopping a routine destroys its frame: the destructors of its locals run and it
// never resumes. The engine owns that bookkeeping; this header only describes what a
// routine is waiting for.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

namespace bs {

// Something a routine can wait on. IsDone flips once, on the main thread, while the
// engine advances its frame services; CompletionOrder says which of several finished
// conditions finished first, so callbacks run in completion order.
//
// A condition whose owner calls Announce() in the moment IsDone flips says so with
// AnnouncesDone(): the engine then resumes its waiter when told, instead of asking every
// waiting condition whenever anything may have finished, which costs a boot with
// thousands of downloads in flight the square of their number. Others are asked.
class WaitCondition {
public:
    // Whom a condition tells that it is done: the engine, while a routine waits on it.
    class Watcher {
    public:
        virtual void ConditionDone(std::uint64_t token) = 0;

    protected:
        ~Watcher() = default;
    };

    WaitCondition() = default;
    // A copy is another condition, with no waiter of its own yet.
    WaitCondition(const WaitCondition&) {}
    WaitCondition& operator=(const WaitCondition&) { return *this; }
    virtual ~WaitCondition() = default;

    virtual bool IsDone() const = 0;
    virtual std::uint64_t CompletionOrder() const { return 0; }
    virtual bool AnnouncesDone() const { return false; }

    // Main thread, by the condition's owner, right after IsDone turned true.
    void Announce() const {
        if (Watcher* watcher = watcher_) {
            watcher_ = nullptr;
            watcher->ConditionDone(token_);
        }
    }

    // The engine's side: one watcher at a time; Watch is false when another watches.
    bool Watch(Watcher& watcher, std::uint64_t token) const {
        if (watcher_) return false;
        watcher_ = &watcher;
        token_ = token;
        return true;
    }
    void Unwatch(const Watcher& watcher, std::uint64_t token) const {
        if (watcher_ == &watcher && token_ == token) watcher_ = nullptr;
    }

private:
    mutable Watcher* watcher_ = nullptr;
    mutable std::uint64_t token_ = 0;
};

enum class WaitKind { None, NextFrame, EndOfFrame, Condition };

class Routine {
public:
    struct promise_type {
        WaitKind wait = WaitKind::None;
        const WaitCondition* condition = nullptr;
        // Keeps a shared condition alive while the routine waits on it, so releasing the
        // request elsewhere cannot leave the scheduler looking at freed memory.
        std::shared_ptr<const WaitCondition> conditionOwner;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle handle) : handle_(handle) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(handle_); }
    // Hands the frame to the scheduler, which destroys it from then on.
    Handle Release() { return std::exchange(handle_, {}); }

private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

namespace detail {
struct KindAwaiter {
    WaitKind kind;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = kind;
        h.promise().condition = nullptr;
        h.promise().conditionOwner.reset();
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes in the next frame, after the web transport has advanced.
inline detail::KindAwaiter NextFrame() { return {WaitKind::NextFrame}; }
// Resumes in this frame, after drawing and before end-of-frame destruction.
inline detail::KindAwaiter EndOfFrame() { return {WaitKind::EndOfFrame}; }

// Awaits a condition; finishes at once when it is already done.
class ConditionAwaiter {
public:
    // The condition must outlive the wait (a local of the routine's own frame).
    explicit ConditionAwaiter(const WaitCondition& condition) : condition_(&condition) {}
    // Shared conditions are kept alive by the waiting routine.
    explicit ConditionAwaiter(std::shared_ptr<const WaitCondition> condition)
        : condition_(condition.get()), owner_(std::move(condition)) {}
    bool await_ready() const { return condition_->IsDone(); }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::Condition;
        h.promise().condition = condition_;
        h.promise().conditionOwner = owner_;
    }
    void await_resume() const noexcept {}

private:
    const WaitCondition* condition_;
    std::shared_ptr<const WaitCondition> owner_;
};

}  // namespace bs
