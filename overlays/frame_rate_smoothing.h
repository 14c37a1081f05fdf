#pragma once
// The smoothed frame rate that FPSShow and FPSUtils share: an exponential moving
// average of the instantaneous rate 1 / dt with a time constant of half a second.

namespace bs {

// The value after one frame of dt seconds; a frame of no time (a paused game) leaves
// it as it was.
inline float SmoothFrameRate(float value, float dt) {
    if (dt == 0) return value;
    float weight = dt / (dt + 0.5f);
    if (weight < 0) weight = 0;
    if (weight > 1) weight = 1;
    return value + weight * (1.0f / dt - value);
}

}  // namespace bs
