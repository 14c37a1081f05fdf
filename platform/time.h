// Link-time: Time is defined once, in engine/application.cpp; RealtimeClock is an interface the player may provide.
#pragma once
// Frame timing of the running engine.
#include <cstdint>

namespace bs {

// A source of real time. The engine's steady clock serves unless one is provided as a
// service (tests that need time to pass on cue provide their own).
class RealtimeClock {
public:
    virtual ~RealtimeClock() = default;
    virtual double SecondsSinceStartup() = 0;
};

class Time {
public:
    // The last frame's duration in seconds, scaled; 0 while paused (time scale 0).
    static float DeltaTime();
    static float UnscaledDeltaTime();
    static float TimeScale();
    static void SetTimeScale(float scale);
    // Seconds since the engine started, unaffected by the time scale.
    static double RealtimeSinceStartup();
    static std::int64_t FrameCount();
    // Seconds the main thread has been at the work it is at: a frame's step, or a
    // hand-over between frames; 0 outside both. A pass that works a slice at a time ends
    // its slice when this says the step is already long.
    static double SecondsAtWork();
};

}  // namespace bs
