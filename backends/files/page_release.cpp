#include "platform/page_release.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace bs {

namespace {
// Small enough that one step holds the address space for about a millisecond.
constexpr std::size_t kPiece = std::size_t{4} << 20;
}  // namespace

void ReturnPagesInPieces(Bytes& bytes) {
    if (bytes.empty()) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t end = (begin + bytes.size()) & ~(page - 1);
    begin = (begin + page - 1) & ~(page - 1);
    for (std::uintptr_t at = begin; at < end; at += kPiece) {
        const std::size_t length = std::min<std::uintptr_t>(kPiece, end - at);
        // Whole pages inside the buffer only: they read as zeros afterwards, and a
        // refusal leaves them as they were, for the release to unmap.
        madvise(reinterpret_cast<void*>(at), length, MADV_DONTNEED);
    }
}

}  // namespace bs
