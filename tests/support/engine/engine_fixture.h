#pragma once
// A test engine that steps frames one by one, with a fixed frame time, and records the
// log. Tests that need more services provide them in their own SetUp.
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.h"
#include "tests/support/engine/log_capture.h"

namespace bs::test {

class EngineFixture : public ::testing::Test {
protected:
    EngineFixture();
    ~EngineFixture() override;

    void Step(int frames = 1);
    // Steps until the predicate holds, at most maxFrames frames; false if it never did.
    template <class Predicate>
    bool StepUntil(Predicate done, int maxFrames = 2000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            engine->Step();
        }
        return done();
    }

    LogCapture log;
    std::unique_ptr<Engine> engine;
};

}  // namespace bs::test
