/*
 * Forwards the static Application and Time calls to the engine running on the calling thread.
 * Nothing is stored here: both read and write the state of EngineInternals, and a call raises an
 * error when the thread has no engine.
 */
#include "platform/application.h"

#include "engine/engine_internals.h"
#include "platform/services.h"
#include "platform/time.h"

namespace bs {

// The text getters return references into the engine's own info, so copy a value that must outlive
// the engine.
const std::string& Application::Version() { return EngineInternals::Current().Info().version; }
const std::string& Application::ProductName() { return EngineInternals::Current().Info().productName; }
const std::string& Application::CompanyName() { return EngineInternals::Current().Info().companyName; }
const std::string& Application::EngineName() { return EngineInternals::Current().Info().engineName; }
const std::string& Application::EngineVersion() { return EngineInternals::Current().Info().engineVersion; }
const std::string& Application::PackageFolder() { return EngineInternals::Current().Info().packageFolder; }
const std::string& Application::DataFolder() { return EngineInternals::Current().Info().dataFolder; }
int Application::TargetFrameRate() { return EngineInternals::Current().Info().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { EngineInternals::Current().Info().targetFrameRate = fps; }
void Application::Quit() { EngineInternals::Current().RequestQuit(); }
bool Application::IsQuitting() { return EngineInternals::Current().QuitRequested(); }
void Application::Relaunch() { EngineInternals::Current().RequestRelaunch(); }
bool Application::IsRelaunching() { return EngineInternals::Current().RelaunchRequested(); }

float Time::DeltaTime() { return EngineInternals::Current().deltaTime; }
float Time::UnscaledDeltaTime() { return EngineInternals::Current().unscaledDeltaTime; }
float Time::TimeScale() { return EngineInternals::Current().timeScale; }
// A negative scale becomes 0, which freezes scaled time and never runs it backwards; the new scale
// counts from the next frame's delta.
void Time::SetTimeScale(float scale) { EngineInternals::Current().timeScale = scale < 0 ? 0 : scale; }
double Time::RealtimeSinceStartup() {
    // A provided RealtimeClock takes precedence over the engine's own steady clock.
    if (auto* clock = TryService<RealtimeClock>()) return clock->SecondsSinceStartup();
    return EngineInternals::Current().RealtimeSinceStartup();
}
std::int64_t Time::FrameCount() { return EngineInternals::Current().FrameCount(); }
// The engine counts in milliseconds: 8 ms at work gives 0.008.
double Time::SecondsAtWork() { return EngineInternals::Current().MillisecondsAtWork() / 1000; }

}  // namespace bs
