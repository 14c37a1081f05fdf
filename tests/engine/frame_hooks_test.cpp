/*
 * Checks that a hook may remove itself and others while a frame's hooks are running, without a
 * later hook losing its turn.
 */
#include <gtest/gtest.h>

#include "platform/engine.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

class FrameHooksTest : public EngineFixture {};

TEST_F(FrameHooksTest, AHookRemovingItselfOrAnotherSkipsNobodyElse) {
    std::vector<std::string> ran;
    // Captured by reference, so the first hook reads the id assigned further down, not this 0.
    int second = 0;
    int first = AddFrameHook([&] {
        ran.push_back("first");
        RemoveFrameHook(first);
        RemoveFrameHook(second);
    });
    second = AddFrameHook([&] { ran.push_back("second"); });
    AddFrameHook([&] { ran.push_back("third"); });
    Step(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third", "third"}));
}

}  // namespace
}  // namespace bs::test
