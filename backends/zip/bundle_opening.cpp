#include <mutex>
#include <system_error>
#include <thread>

#include "platform/bundle.h"
#include "platform/error.h"
#include "platform/scene.h"

namespace bs {

struct BundleOpening::State : WaitCondition {
    // Handed over from the worker.
    std::mutex mutex;
    bool workFinished = false;
    std::shared_ptr<Bundle> opened;

    // Main thread only, from the moment the frame hook publishes.
    bool done = false;
    std::uint64_t order = 0;
    std::shared_ptr<Bundle> result;

    bool IsDone() const override { return done; }
    std::uint64_t CompletionOrder() const override { return order; }

    void Finish(std::shared_ptr<Bundle> bundle) {
        std::lock_guard lock(mutex);
        opened = std::move(bundle);
        workFinished = true;
    }

    void Publish() {
        if (done) return;
        {
            std::lock_guard lock(mutex);
            if (!workFinished) return;
            result = std::move(opened);
        }
        static std::uint64_t publishedCount = 0;
        order = ++publishedCount;
        done = true;
    }
};

BundleOpening Bundle::LoadFromMemoryAsync(Bytes bytes) {
    auto state = std::make_shared<BundleOpening::State>();
    // Hooked before the worker starts, so a missing engine raises before any work.
    const int hookId = AddFrameHook([state] { state->Publish(); });
    BundleOpening opening(state, hookId);
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    try {
        // Detached: the worker owns what it needs, and an abandoned opening must not
        // wait for it. When the opening is gone first, the worker's reference is the
        // last one and the bundle it opened is released with it.
        std::thread([state, shared] { state->Finish(LoadFromMemory(std::move(*shared))); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: open here; the result is still published by the hook.
        state->Finish(LoadFromMemory(std::move(*shared)));
    }
    return opening;
}

BundleOpening::BundleOpening(std::shared_ptr<State> state, int hookId) : state_(std::move(state)), hookId_(hookId) {}

BundleOpening::BundleOpening(BundleOpening&& other) noexcept
    : state_(std::move(other.state_)), hookId_(std::exchange(other.hookId_, 0)) {}

BundleOpening& BundleOpening::operator=(BundleOpening&& other) noexcept {
    if (this != &other) {
        Abandon();
        state_ = std::move(other.state_);
        hookId_ = std::exchange(other.hookId_, 0);
    }
    return *this;
}

BundleOpening::~BundleOpening() { Abandon(); }

void BundleOpening::Abandon() {
    if (hookId_ != 0) RemoveFrameHook(std::exchange(hookId_, 0));
    state_.reset();
}

bool BundleOpening::IsDone() const { return state_ && state_->IsDone(); }
std::uint64_t BundleOpening::CompletionOrder() const { return state_ ? state_->order : 0; }

ConditionAwaiter BundleOpening::Wait() const {
    if (!state_) throw Error("BundleOpening: the opening was moved away");
    return ConditionAwaiter(*state_);
}

std::shared_ptr<Bundle> BundleOpening::Result() const { return state_ && state_->done ? state_->result : nullptr; }

}  // namespace bs
