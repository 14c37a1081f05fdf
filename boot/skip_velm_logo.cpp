/*
 * The start-up hook only hands AsyncSkip to a worker, so the stop call is not made in the hook
 * itself.
 */
#include "boot/skip_velm_logo.h"

#include "platform/splash.h"

namespace bs {

void SkipVelmLogo::RegisterStartupHooks() {
    RegisterStartupHook(StartupPhase::BeforeSplashScreen, &SkipVelmLogo::BeforeSplashScreen);
}

void SkipVelmLogo::BeforeSplashScreen() { RunWorkerTask(&SkipVelmLogo::AsyncSkip); }

void SkipVelmLogo::AsyncSkip() { SplashScreen::Stop(SplashStopBehavior::StopImmediate); }

}  // namespace bs
