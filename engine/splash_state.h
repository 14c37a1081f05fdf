#pragma once
namespace bs {
class EngineInternals;

// The start-up phase and splash screen as the engine runs them at boot.
class SplashState {
public:
    static void RunStartup(EngineInternals& engine, double seconds, int& framesShown);
    static void Reset();
    // Forgets every registered start-up hook (tests boot several engines in one process).
    static void ClearHooks();
};
}  // namespace bs
