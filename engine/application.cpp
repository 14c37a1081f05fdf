#include "platform/application.h"

#include "engine/engine.h"
#include "platform/services.h"
#include "platform/time.h"

namespace bs {

const std::string& Application::Version() { return Engine::Current().Info().version; }
const std::string& Application::ProductName() { return Engine::Current().Info().productName; }
const std::string& Application::CompanyName() { return Engine::Current().Info().companyName; }
const std::string& Application::EngineName() { return Engine::Current().Info().engineName; }
const std::string& Application::EngineVersion() { return Engine::Current().Info().engineVersion; }
const std::string& Application::PackageFolder() { return Engine::Current().Info().packageFolder; }
const std::string& Application::DataFolder() { return Engine::Current().Info().dataFolder; }
int Application::TargetFrameRate() { return Engine::Current().Info().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { Engine::Current().Info().targetFrameRate = fps; }
void Application::Quit() { Engine::Current().RequestQuit(); }
bool Application::IsQuitting() { return Engine::Current().QuitRequested(); }

float Time::DeltaTime() { return Engine::Current().deltaTime; }
float Time::UnscaledDeltaTime() { return Engine::Current().unscaledDeltaTime; }
float Time::TimeScale() { return Engine::Current().timeScale; }
void Time::SetTimeScale(float scale) { Engine::Current().timeScale = scale < 0 ? 0 : scale; }
double Time::RealtimeSinceStartup() {
    if (auto* clock = TryService<RealtimeClock>()) return clock->SecondsSinceStartup();
    return Engine::Current().RealtimeSinceStartup();
}
std::int64_t Time::FrameCount() { return Engine::Current().FrameCount(); }

}  // namespace bs
