#include "player/memory_use.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace bs::player {

namespace {

// The largest resident size of this program's own memory, in KiB; 0 when the system
// does not say. getrusage's figure is no good here: it keeps the largest size from
// before the program was started too, and a process forked from a large one (a
// benchmark holding its trees, a test runner) would report its parent's size.
long OwnPeakKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") return status >> value ? value : 0;
        status.ignore(4096, '\n');
    }
    return 0;
}

}  // namespace

MemoryUse MeasureMemoryUse() {
    MemoryUse use;
    // statm: total pages, then resident pages.
    std::ifstream statm("/proc/self/statm");
    long total = 0, resident = 0;
    if (statm >> total >> resident) use.residentMb = static_cast<double>(resident) * ::sysconf(_SC_PAGESIZE) / (1 << 20);
    if (const long peakKb = OwnPeakKb(); peakKb > 0) {
        use.peakMb = static_cast<double>(peakKb) / 1024;
    } else {
        rusage usage{};
        if (::getrusage(RUSAGE_SELF, &usage) == 0) use.peakMb = static_cast<double>(usage.ru_maxrss) / 1024;
    }
    return use;
}

}  // namespace bs::player
