#pragma once
// Removes the engine's splash screen: a start-up hook of the phase before the splash
// starts a worker task that asks the engine to stop the splash at once.

namespace bs {

class SkipVelmLogo {
public:
    // Registers BeforeSplashScreen with the engine's start-up phase; the player calls
    // it once before the engine boots.
    static void RegisterStartupHooks();

private:
    static void BeforeSplashScreen();
    static void AsyncSkip();
};

}  // namespace bs
