#pragma once
// The smoothed frame rate in process-wide state, for any code to read. The game's code
// drives it: Update once per frame, FPS whenever it likes. Main thread only.

namespace bs {

class FPSUtils {
public:
    // The current smoothed value; 0 before the first Update.
    static float FPS() { return fps; }
    // Advances the value by the last frame (Time::DeltaTime); a frame of no time
    // leaves it as it was.
    static void Update();

    // Back to 0 (tests start from a fresh process state).
    static void ResetClassState() { fps = 0; }

private:
    static float fps;
};

}  // namespace bs
