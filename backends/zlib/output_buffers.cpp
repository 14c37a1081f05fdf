// Unpacked outputs kept for reuse (platform/gzip.h): a buffer whose pages are mapped
// already costs a memset to reuse, where a new one costs a page fault a page.
#include "backends/zlib/output_buffers.h"

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/gzip.h"

namespace bs {

namespace {

// Smaller buffers come from the allocator's own free lists at little cost.
constexpr std::size_t kKeptFrom = std::size_t{1} << 20;
// What may wait here at once: about one large member's output.
constexpr std::size_t kKeptBytes = std::size_t{8} << 20;

struct Kept {
    std::mutex mutex;
    std::vector<Bytes> buffers;
    std::size_t bytes = 0;
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

}  // namespace

bool KeepOutputBufferForReuse(Bytes& bytes) {
    const std::size_t capacity = bytes.capacity();
    if (capacity < kKeptFrom) return false;
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    if (kept.bytes + capacity > kKeptBytes) return false;
    bytes.clear();
    kept.buffers.push_back(std::move(bytes));
    kept.bytes += capacity;
    bytes = Bytes();
    return true;
}

void ReleaseKeptOutputBuffers() {
    std::vector<Bytes> released;
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    released.swap(kept.buffers);
    kept.bytes = 0;
}

namespace zlib_detail {

Bytes TakeKeptOutputBuffer(std::size_t bytes) {
    if (bytes < kKeptFrom) return {};
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    // The smallest that holds it, and none much larger: an output is given back when more
    // than an eighth of its buffer is spare, which would copy it.
    auto best = kept.buffers.end();
    for (auto it = kept.buffers.begin(); it != kept.buffers.end(); ++it)
        if (it->capacity() >= bytes && it->capacity() <= bytes + bytes / 8 &&
            (best == kept.buffers.end() || it->capacity() < best->capacity()))
            best = it;
    if (best == kept.buffers.end()) return {};
    Bytes taken = std::move(*best);
    kept.buffers.erase(best);
    kept.bytes -= taken.capacity();
    return taken;
}

}  // namespace zlib_detail

}  // namespace bs
