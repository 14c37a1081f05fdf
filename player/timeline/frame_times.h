#pragma once
// The run's frame times, for the report: how long the loading screen went without being
// drawn again, from one frame's drawing to the next. That holds whatever the main thread
// did in between (the frame's own step, a hand-over between frames, a pass over thousands
// of files) and, paced, the wait for the frame's turn too: at 60 frames a second a frame
// lasts about 16.7 ms, and one that lasts over 33 ms left the screen still for at least
// one whole frame.
#include <chrono>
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
    using Clock = std::chrono::steady_clock;
    // `start`: when the frames began; the first frame's time runs from there.
    explicit FrameTimes(Clock::time_point start) : lastDrawn_(start) {}
    // A frame was drawn at `at`: its time is since the frame before was drawn. A time
    // that does not move on (a clock read twice in one tick) gives a frame of 0 ms.
    void Drawn(Clock::time_point at);
    FrameTimeSummary Summary() const;

private:
    Clock::time_point lastDrawn_;
    std::vector<double> samples_;
};

}  // namespace bs::player
