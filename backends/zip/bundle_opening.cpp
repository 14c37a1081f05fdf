#include <utility>

#include "platform/bundle.h"
#include "platform/error.h"
#include "platform/worker.h"

namespace bs {

struct BundleOpening::State {
    explicit State(WorkerJob<std::shared_ptr<Bundle>> opening) : job(std::move(opening)) {}
    WorkerJob<std::shared_ptr<Bundle>> job;
    // Taken from the job once it is done.
    bool taken = false;
    std::shared_ptr<Bundle> result;
};

BundleOpening Bundle::LoadFromMemoryAsync(Bytes bytes) {
    // When the opening is abandoned first, the job's result is the last reference to
    // the bundle it opened, and the bundle is released with it.
    auto job = RunOnWorker([bytes = std::move(bytes)]() mutable { return LoadFromMemory(std::move(bytes)); });
    return BundleOpening(std::make_shared<BundleOpening::State>(std::move(job)));
}

BundleOpening::BundleOpening(std::shared_ptr<State> state) : state_(std::move(state)) {}
BundleOpening::BundleOpening(BundleOpening&& other) noexcept = default;
BundleOpening& BundleOpening::operator=(BundleOpening&& other) noexcept = default;
BundleOpening::~BundleOpening() = default;

bool BundleOpening::IsDone() const { return state_ && state_->job.IsDone(); }
std::uint64_t BundleOpening::CompletionOrder() const { return state_ ? state_->job.CompletionOrder() : 0; }

ConditionAwaiter BundleOpening::Wait() const {
    if (!state_) throw Error("BundleOpening: the opening was moved away");
    return state_->job.Wait();
}

std::shared_ptr<Bundle> BundleOpening::Result() const {
    if (!IsDone()) return nullptr;
    if (!state_->taken) {
        state_->taken = true;
        try {
            state_->result = state_->job.TakeResult();
        } catch (const std::exception&) {
            // No memory for the archive: as good as bytes that are not a bundle.
        }
    }
    return state_->result;
}

}  // namespace bs
