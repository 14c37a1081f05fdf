#include <gtest/gtest.h>

#include "boot/skip_velm_logo.h"
#include "engine/engine.h"
#include "engine/splash_state.h"
#include "platform/splash.h"

namespace bs {
namespace {

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override { SplashState::ClearHooks(); }
    void TearDown() override { SplashState::ClearHooks(); }
};

TEST_F(SplashTest, WithoutTheHookTheSplashShowsForItsTime) {
    Engine engine;
    engine.SetSplashSeconds(0.05);
    engine.Boot();
    EXPECT_GT(engine.SplashFramesShown(), 0);
    EXPECT_TRUE(SplashScreen::IsFinished());
}

TEST_F(SplashTest, SkipVelmLogoStopsTheSplashBeforeItsFirstFrame) {
    SkipVelmLogo::RegisterStartupHooks();
    Engine engine;
    engine.SetSplashSeconds(5);
    engine.Boot();
    EXPECT_EQ(engine.SplashFramesShown(), 0);
    EXPECT_TRUE(SplashScreen::IsFinished());
}

}  // namespace
}  // namespace bs
