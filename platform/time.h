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
    // Seconds the main thread has worked since the last frame was drawn: the hand-overs
    // between frames and the step or hand-over it is at (outside both, only the former).
    // A pass that works a slice at a time takes less when this says the frame is long.
    static double SecondsAtWork();
};

}  // namespace bs
