#pragma once
// A test engine that steps frames one by one, with a fixed frame time, and records the
// log. Tests that need more services provide them in their own SetUp.
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.h"
#include "tests/support/engine/log_capture.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {

class EngineFixture : public ::testing::Test {
protected:
    EngineFixture();
    ~EngineFixture() override;

    void Step(int frames = 1);
    // Steps frames until the predicate holds; false when it still does not at the
    // deadline. Worker threads get a short pause between frames to make it true.
    template <class Predicate>
    bool StepUntil(Predicate done, Clock::duration deadline = kGenerousDeadline) {
        return test::StepUntil(done, [this] { engine->Step(); }, deadline);
    }
    // Steps frames for a stated wall time: for tests that show nothing happens.
    void StepFor(Clock::duration duration) {
        test::StepFor(duration, [this] { engine->Step(); });
    }

    LogCapture log;
    std::unique_ptr<Engine> engine;
};

}  // namespace bs::test
