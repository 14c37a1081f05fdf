#include "backends/device/process_memory_profiler.h"

#include <malloc.h>

namespace bs {

// arena: bytes taken from the system by brk; hblkhd: by mmap (large blocks, in use).
std::int64_t ProcessMemoryProfiler::TotalReservedMemory() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.arena + info.hblkhd);
}

std::int64_t ProcessMemoryProfiler::TotalAllocatedMemory() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

std::int64_t ProcessMemoryProfiler::TotalUnusedReservedMemory() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.fordblks);
}

}  // namespace bs
