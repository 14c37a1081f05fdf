#pragma once
// A pass over thousands of entries (the files of a stage, the requests made ahead of
// them) would hold the loading screen still for as long as it runs. Such a pass works a
// slice a frame: it goes on while the slice's time lasts, then waits for the next frame.
// A pass that fits in one slice runs inside the call that starts it, as it always did;
// every slice does at least one entry.
#include <algorithm>
#include <chrono>

#include "platform/time.h"

namespace bs {

class FrameSlice {
public:
    using Clock = std::chrono::steady_clock;

    // The main thread's time one slice may take, process-wide. About half a frame at 60
    // frames a second; at 0 every entry of a pass waits a frame of its own.
    static inline std::chrono::microseconds budget{8000};

    FrameSlice() { Renew(); }
    // The slice's time is over: the pass waits for the next frame, then Renews.
    bool Spent() const { return Clock::now() >= end_; }
    // A slice takes what is left of `budget` once the main thread's work since the last
    // frame was drawn is counted, and never less than a quarter of it: a pass started
    // after other long work, or two passes in one frame, leave more to the next frame,
    // and still go on every frame.
    void Renew() {
        const auto used =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Time::SecondsAtWork()));
        const Clock::duration whole = budget;
        end_ = Clock::now() + std::max<Clock::duration>(whole / 4, whole - used);
    }

private:
    Clock::time_point end_;
};

}  // namespace bs
