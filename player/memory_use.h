#pragma once
// How much memory the program holds, for the run report: the resident size now and the
// largest it has been, in MiB. 0 where the system does not say.
namespace bs::player {

struct MemoryUse {
    double residentMb = 0;
    double peakMb = 0;
};

MemoryUse MeasureMemoryUse();

}  // namespace bs::player
