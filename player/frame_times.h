#pragma once
// The run's frame times, for the report: how long each frame's own work took.
#include <cstdint>
#include <vector>

namespace bs::player {

struct FrameTimeSummary {
    double max = 0;
    double p50 = 0;
    double p99 = 0;
    // Frames longer than one frame at 60 and at 30 frames a second.
    std::int64_t over16_7 = 0;
    std::int64_t over33 = 0;
};

class FrameTimes {
public:
    void Add(double milliseconds) { samples_.push_back(milliseconds); }
    FrameTimeSummary Summary() const;

private:
    std::vector<double> samples_;
};

}  // namespace bs::player
