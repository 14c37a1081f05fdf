// The frame-rate meters: FPSShow's smoothed value and text, FPSUtils' shared value,
// TestLockFPS's half-second counts and target frame rate, EditorStatsTips' removal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "overlays/editor_stats_tips.h"
#include "overlays/fps_show.h"
#include "overlays/fps_utils.h"
#include "overlays/test_lock_fps.h"
#include "platform/application.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "tests/overlays/overlay_fixture.h"

namespace bs::test {
namespace {

constexpr const char* kMeter = R"({
  "name": "Meter",
  "components": [
    {"kind": "Text", "id": "text"},
    {"kind": "FPSShow", "fields": {"fpsText": {"ref": "text"}}}
  ]
})";

class FrameRateMeters : public OverlayFixture {
protected:
    // A meter in the scene, and its text widget.
    FPSShow& Meter() {
        GameObject& object = Build(kMeter);
        text = object.GetComponent<UIText>();
        return *object.GetComponent<FPSShow>();
    }
    UIText* text = nullptr;
};

// ---- FPSShow ----

struct SteadyRate {
    const char* name;
    float frameSeconds;
    int frames;
    float value;       // the smoothed value after those frames
    const char* shown;
};

class SteadyRates : public FrameRateMeters, public ::testing::WithParamInterface<SteadyRate> {};

TEST_P(SteadyRates, FPSShowSmoothsFromNinetyTowardTheRate) {
    const SteadyRate& rate = GetParam();
    engine->SetFixedFrameTime(rate.frameSeconds);
    FPSShow& meter = Meter();
    EXPECT_EQ(meter.fps, 90);
    Step(rate.frames);
    EXPECT_NEAR(meter.fps, rate.value, 0.001);
    EXPECT_EQ(text->text, rate.shown);
}

// 90 + (0.01667 / 0.51667) x (60 - 90) after one frame; half a second is the time
// constant, so ten seconds have settled.
INSTANTIATE_TEST_SUITE_P(FrameRateMeters, SteadyRates,
                         ::testing::Values(SteadyRate{"OneFrameAt60", 1.0f / 60, 1, 89.0323f, "89.0"},
                                           SteadyRate{"TwoFramesAt60", 1.0f / 60, 2, 88.0957f, "88.1"},
                                           SteadyRate{"TenSecondsAt60", 1.0f / 60, 600, 60.0f, "60.0"},
                                           SteadyRate{"OneFrameAt120", 1.0f / 120, 1, 90.4918f, "90.5"},
                                           SteadyRate{"TenSecondsAt120", 1.0f / 120, 1200, 120.0f, "120.0"},
                                           SteadyRate{"TenSecondsAt30", 1.0f / 30, 300, 30.0f, "30.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameRateMeters, AFrameOfNoTimeShowsZeroAndKeepsTheValueForTheNextFrame) {
    FPSShow& meter = Meter();
    Step();
    EXPECT_EQ(text->text, "89.0");
    Time::SetTimeScale(0);
    Step();
    EXPECT_EQ(text->text, "0");
    EXPECT_NEAR(meter.fps, 89.0323, 0.001);
    Time::SetTimeScale(1);
    Step();
    // The second 1/60 s frame, as if the paused one had not been.
    EXPECT_EQ(text->text, "88.1");
}

TEST_F(FrameRateMeters, AMeterWithoutItsTextWidgetSaysSoOnceAndKeepsMeasuring) {
    GameObject& object = Build(R"({"name": "Bare", "components": [{"kind": "FPSShow"}]})");
    Step(3);
    EXPECT_LT(object.GetComponent<FPSShow>()->fps, 90);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0], "FPSShow on 'Bare': no text widget (fpsText) to show the frame rate in");
}

TEST_F(FrameRateMeters, ADisabledMeterStandsStill) {
    FPSShow& meter = Meter();
    Step();
    meter.SetEnabled(false);
    Step(5);
    EXPECT_NEAR(meter.fps, 89.0323, 0.001);
}

// ---- FPSUtils ----

TEST_F(FrameRateMeters, FPSUtilsIsZeroBeforeAnyUpdateThenSmoothsEachUpdateAndKeepsItOverAPause) {
    EXPECT_EQ(FPSUtils::FPS(), 0);
    Step();
    FPSUtils::Update();
    // 0 + (0.01667 / 0.51667) x 60
    EXPECT_NEAR(FPSUtils::FPS(), 1.9355, 0.001);
    Time::SetTimeScale(0);
    Step();
    FPSUtils::Update();
    EXPECT_NEAR(FPSUtils::FPS(), 1.9355, 0.001);
    // Reset with the shell's state, as a fresh process starts.
    ResetShellStatics();
    EXPECT_EQ(FPSUtils::FPS(), 0);
}

// ---- TestLockFPS ----

constexpr const char* kLock = R"({
  "name": "Lock",
  "components": [
    {"kind": "Text", "id": "text"},
    {"kind": "TestLockFPS", "fields": {"m_Text": {"ref": "text"}, "FPS": 30}}
  ]
})";

class LockedRate : public FrameRateMeters {
protected:
    // Made at real time 0, so its first period ends at 0.5.
    void SetUp() override {
        GameObject& object = Build(kLock);
        text = object.GetComponent<UIText>();
    }
    // One frame at that real time; true when it closed a period (the text was written).
    bool FrameAt(double seconds) {
        clock->seconds = seconds;
        text->text = "";
        Step();
        return !text->text.empty();
    }
};

TEST_F(LockedRate, ItSetsTheTargetFrameRateWhenItIsCreated) { EXPECT_EQ(Application::TargetFrameRate(), 30); }

struct PeriodCount {
    int frames;  // in the period, the one that closes it included
    const char* shown;
};

class PeriodCounts : public LockedRate, public ::testing::WithParamInterface<PeriodCount> {};

TEST_P(PeriodCounts, ThePeriodsFramesAreShownAsTwiceTheCount) {
    // The last of these falls exactly on the period's end, which is not past it.
    const int before = GetParam().frames - 1;
    for (int i = 1; i <= before; ++i) ASSERT_FALSE(FrameAt(0.5 * i / before)) << "frame " << i;
    ASSERT_TRUE(FrameAt(0.51));
    EXPECT_EQ(text->text, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(LockedRate, PeriodCounts,
                         ::testing::Values(PeriodCount{1, "2 FPS"}, PeriodCount{30, "60 FPS"},
                                           PeriodCount{31, "62 FPS"}, PeriodCount{60, "120 FPS"}));

TEST_F(LockedRate, AfterATwoSecondStallEachFrameClosesOnePeriodUntilTheScheduleCatchesUp) {
    ASSERT_TRUE(FrameAt(0.51));  // the schedule's next end: 1.0
    // The clock jumps past the ends at 1.0, 1.5, 2.0 and 2.5: one period a frame.
    std::vector<std::string> shown;
    for (int frame = 0; frame < 6; ++frame)
        shown.push_back(FrameAt(2.6) ? text->text : "-");
    EXPECT_EQ(shown, (std::vector<std::string>{"2 FPS", "2 FPS", "2 FPS", "2 FPS", "-", "-"}));
    // Caught up: the period ending at 3.0 counts its three frames.
    ASSERT_TRUE(FrameAt(3.01));
    EXPECT_EQ(text->text, "6 FPS");
}

TEST_F(LockedRate, ThePlayerLoopPacesItsFramesToTheTargetThatWasSet) {
    // Ten frames at the 30 a second it set last at least nine frame times; an
    // unpaced loop takes microseconds.
    const auto start = std::chrono::steady_clock::now();
    engine->Run(10);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9 * 1000 / 30));
}

TEST_F(FrameRateMeters, AChangedTargetPacesTheNextFrameAlready) {
    engine->Info().targetFrameRate = 0;  // unpaced
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    engine->Run(-1, [&] {
        if (++frames == 1) Application::SetTargetFrameRate(20);
        return frames == 5;
    });
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * 1000 / 20 - 10));
}

// ---- EditorStatsTips ----

TEST_F(FrameRateMeters, EditorStatsTipsRemovesItselfWhenItStartsAndLeavesItsObject) {
    GameObject& object = Build(R"({"name": "Tips", "components": [{"kind": "EditorStatsTips"}]})");
    ASSERT_NE(object.GetComponent<EditorStatsTips>(), nullptr);
    Frame();
    EXPECT_EQ(object.GetComponent<EditorStatsTips>(), nullptr);
    EXPECT_TRUE(object.ActiveSelf());
    EXPECT_TRUE(gui->Widgets().empty());
}

}  // namespace
}  // namespace bs::test
