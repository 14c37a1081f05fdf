/*
 * Gives a test its own engine at a fixed 1/60 s per frame and destroys it while the log still
 * records.
 */
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {

EngineFixture::EngineFixture() : engine(std::make_unique<Engine>()) { engine->SetFixedFrameTime(1.0f / 60); }

EngineFixture::~EngineFixture() { engine.reset(); }

void EngineFixture::Step(int frames) {
    for (int i = 0; i < frames; ++i) engine->Step();
}

}  // namespace bs::test
