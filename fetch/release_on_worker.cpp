#include "fetch/release_on_worker.h"

#include <cstddef>
#include <memory>
#include <utility>

#include "platform/gzip.h"
#include "platform/page_release.h"
#include "platform/worker.h"

namespace bs {

namespace {
// Past this, the allocator maps a buffer of its own, and giving it back unmaps it.
constexpr std::size_t kReleasedOnWorker = std::size_t{4} << 20;
}  // namespace

void ReleaseOnWorker(Bytes&& bytes) {
    Bytes taken = std::move(bytes);
    if (taken.capacity() < kReleasedOnWorker) return;
    // The next large file unpacked writes into it instead of into new pages.
    if (KeepOutputBufferForReuse(taken)) return;
    // Held through a pointer: a task the pool drops unrun frees it wherever it drops it.
    auto held = std::make_shared<Bytes>(std::move(taken));
    WorkerTaskPoster()([held]() mutable {
        ReturnPagesInPieces(*held);
        held.reset();
    });
}

}  // namespace bs
