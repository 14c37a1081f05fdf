/*
 * Runs the start-up phase: the registered hooks, then the worker tasks they started, then the
 * splash loop, after which Boot loads the first scene. One mutex guards the hook and worker lists,
 * while the stop and finished flags are atomics because worker threads may set or read them.
 */
#include "platform/splash.h"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine_internals.h"
#include "engine/splash_state.h"
#include "platform/log.h"

namespace bs {

namespace {
struct Hooks {
    std::mutex mutex;
    std::vector<std::function<void()>> beforeSplash;
    std::vector<std::future<void>> workers;
};
Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}
std::atomic<bool> splashStopped{false};
std::atomic<bool> splashFinished{false};
}  // namespace

void RegisterStartupHook(StartupPhase phase, std::function<void()> hook) {
    if (phase != StartupPhase::BeforeSplashScreen) return;
    auto& h = TheHooks();
    std::lock_guard lock(h.mutex);
    h.beforeSplash.push_back(std::move(hook));
}

void RunWorkerTask(std::function<void()> task) {
    auto& h = TheHooks();
    std::lock_guard lock(h.mutex);
    // The future of std::async waits in its destructor, so dropping it here would block the caller
    // until the task ends.
    h.workers.push_back(std::async(std::launch::async, [task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& e) {
            Log::Error(e.what());
        }
    }));
}

void SplashScreen::Stop(SplashStopBehavior) { splashStopped = true; }
bool SplashScreen::IsFinished() { return splashFinished; }

void SplashState::Reset() {
    splashStopped = false;
    splashFinished = false;
}

void SplashState::ClearHooks() {
    std::lock_guard lock(TheHooks().mutex);
    TheHooks().beforeSplash.clear();
}

void SplashState::RunStartup(EngineInternals& engine, double seconds, int& framesShown) {
    // Clears a stop left by an earlier boot. It must come before the hooks, since they may already
    // ask for one.
    Reset();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(TheHooks().mutex);
        // Copied, so the hooks stay registered for a later boot. They are called without the lock
        // because a hook that calls RunWorkerTask takes the same non-recursive mutex.
        hooks = TheHooks().beforeSplash;
    }
    for (auto& hook : hooks) {
        try {
            hook();
        } catch (const std::exception& e) {
            Log::Error(e.what());
        }
    }
    // Worker tasks of the start-up phase are short; the splash waits for them so a
    // stop request they make is seen before its first frame.
    std::vector<std::future<void>> workers;
    {
        std::lock_guard lock(TheHooks().mutex);
        // A task that a worker starts after this swap lands in the emptied list and is not waited
        // for here.
        workers.swap(TheHooks().workers);
    }
    for (auto& w : workers) w.wait();

    framesShown = 0;
    const double start = engine.RealtimeSinceStartup();
    // With 0 seconds the loop body never runs and framesShown stays 0.
    while (!splashStopped && engine.RealtimeSinceStartup() - start < seconds) {
        ++framesShown;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    splashFinished = true;
}

void EngineInternals::Boot(std::string_view firstScene) {
    SplashState::RunStartup(*this, splashSeconds_, splashFramesShown_);
    if (!firstScene.empty()) SwitchScene(std::string(firstScene));
}

}  // namespace bs
