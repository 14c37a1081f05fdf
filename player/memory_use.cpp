#include "player/memory_use.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace bs::player {

MemoryUse MeasureMemoryUse() {
    MemoryUse use;
    // statm: total pages, then resident pages.
    std::ifstream statm("/proc/self/statm");
    long total = 0, resident = 0;
    if (statm >> total >> resident) use.residentMb = static_cast<double>(resident) * ::sysconf(_SC_PAGESIZE) / (1 << 20);
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) use.peakMb = static_cast<double>(usage.ru_maxrss) / 1024;
    return use;
}

}  // namespace bs::player
