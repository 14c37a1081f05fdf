/*
 * Steps an idle scene at a fixed frame time and requires that, after two warm-up frames, ten more
 * frames add nothing to the allocation count.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/support/allocation/allocation_counter.h"
#include "tests/support/engine/idle_scene.h"

namespace bs::test {
namespace {

TEST(SteadyFrames, AnIdleSceneFrameAllocatesNothing) {
    Engine engine;
    engine.SetFixedFrameTime(1.0f / 60);
    BuildIdleScene(10'000);
    engine.Step();  // starts and first-frame bookkeeping
    engine.Step();
    const auto before = AllocationCount();
    for (int i = 0; i < 10; ++i) engine.Step();
    EXPECT_EQ(AllocationCount() - before, 0u);
}

}  // namespace
}  // namespace bs::test
