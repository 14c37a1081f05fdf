// The report's frame times: the time the loading screen went without being drawn again,
// read from a clock the test sets.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "player/timeline/frame_times.h"

namespace bs::player {
namespace {

using Clock = FrameTimes::Clock;
using std::chrono::microseconds;

// The frames drawn at these offsets (in microseconds) from the start.
FrameTimeSummary DrawnAt(const std::vector<long>& offsets) {
    const Clock::time_point start{std::chrono::hours(5)};
    FrameTimes frames(start);
    for (long at : offsets) frames.Drawn(start + microseconds(at));
    return frames.Summary();
}

TEST(FrameTimesTest, AFrameLastsFromTheDrawingBeforeItToItsOwn) {
    // Paced at 60 frames a second, with one pass of 120 ms between two frames: whatever
    // ran there, the screen stood still for it, however short each frame's own step was.
    std::vector<long> drawn;
    long at = 0;
    for (int i = 0; i < 98; ++i) drawn.push_back(at += 16'600);
    drawn.push_back(at += 120'000);
    drawn.push_back(at += 16'600);
    const FrameTimeSummary summary = DrawnAt(drawn);
    EXPECT_DOUBLE_EQ(summary.max, 120.0);
    EXPECT_DOUBLE_EQ(summary.p50, 16.6);
    // 100 frames: the 99th percentile is the longest but one.
    EXPECT_DOUBLE_EQ(summary.p99, 16.6);
    EXPECT_EQ(summary.over33, 1);
    EXPECT_EQ(summary.over16_7, 1);
}

TEST(FrameTimesTest, TheFirstFrameCountsFromTheStartAndTimeNeverRunsBack) {
    const FrameTimeSummary summary = DrawnAt({40'000, 40'000, 35'000, 50'000});
    // 40 ms from the start, then 0, 0 (a clock read that went back), then 10 ms from
    // the latest drawing.
    EXPECT_DOUBLE_EQ(summary.max, 40.0);
    EXPECT_DOUBLE_EQ(summary.p50, 0.0);
    EXPECT_EQ(summary.over33, 1);
    EXPECT_EQ(summary.over16_7, 1);
}

TEST(FrameTimesTest, NoFramesGiveNoFigures) {
    const FrameTimeSummary summary = DrawnAt({});
    EXPECT_EQ(summary.max, 0);
    EXPECT_EQ(summary.over33, 0);
}

}  // namespace
}  // namespace bs::player
