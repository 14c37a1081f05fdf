/*
 * Collects the time between successive drawings and summarises it as a maximum, two percentiles
 * and two counts of slow frames.
 */
#include "player/timeline/frame_times.h"

#include <algorithm>
#include <cmath>

namespace bs::player {

void FrameTimes::Drawn(Clock::time_point at) {
    const double milliseconds = std::chrono::duration<double, std::milli>(at - lastDrawn_).count();
    samples_.push_back(std::max(0.0, milliseconds));
    // Never moves back, so an earlier `at` gives 0 ms and does not lengthen the next frame.
    lastDrawn_ = std::max(lastDrawn_, at);
}

FrameTimeSummary FrameTimes::Summary() const {
    FrameTimeSummary summary;
    if (samples_.empty()) return summary;
    std::vector<double> sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: the smallest sample with at least p of them at or below it.
    auto rank = [&](double p) {
        // With 10 samples, p99 gives ceil(9.9) = 10, the largest, and p50 gives 5, the fifth
        // smallest.
        const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
        return sorted[std::clamp<std::size_t>(index, 1, sorted.size()) - 1];
    };
    summary.max = sorted.back();
    summary.p50 = rank(0.50);
    summary.p99 = rank(0.99);
    for (double sample : sorted) {
        summary.over16_7 += sample > 1000.0 / 60;
        summary.over33 += sample > 1000.0 / 30;
    }
    return summary;
}

}  // namespace bs::player
