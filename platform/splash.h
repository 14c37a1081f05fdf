// Link-time: defined once, in engine/splash.cpp.
#pragma once
// The engine's splash screen and its start-up phase. Hooks registered for
// BeforeSplashScreen run once when the engine boots, before the splash shows; the
// splash then shows for its set time unless something asked it to stop at once.
#include <functional>

namespace bs {

enum class StartupPhase { BeforeSplashScreen };
enum class SplashStopBehavior { StopImmediate, FadeOut };

void RegisterStartupHook(StartupPhase phase, std::function<void()> hook);

// A short-lived background worker task. The engine waits for tasks started by
// start-up hooks before it shows the splash screen.
void RunWorkerTask(std::function<void()> task);

class SplashScreen {
public:
    // Thread-safe: worker tasks may call it.
    static void Stop(SplashStopBehavior behavior);
    static bool IsFinished();
};

}  // namespace bs
