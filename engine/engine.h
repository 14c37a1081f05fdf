#pragma once
// The engine: scenes, the player loop and the routine scheduler. The player and the
// tests own one; the shell never sees this class, only platform/.
//
// One frame (Step):
//   1. deliver host messages queued since the last frame
//   2. start notifications of components enabled since the last frame
//   3. update of every enabled component
//   4. advance the web transport and frame hooks; resume routines whose wait is over,
//      in completion order; resume routines waiting for the next frame
//   5. draw hooks (UI, immediate-mode GUI)
//   6. resume routines waiting for the end of the frame
//   7. destroy objects marked for destruction; switch scenes if one was requested
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string>
#include <string_view>

#include "platform/application.h"
#include "platform/template.h"

namespace bs {

// The registered scene of that name, or nullptr.
std::shared_ptr<const Template> FindSceneTemplate(std::string_view name);

class EngineInternals;

class Engine {
public:
    explicit Engine(ApplicationInfo info = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of this thread's player; raises when there is none.
    static Engine& Current();
    static Engine* TryCurrent();

    // Start-up: runs the BeforeSplashScreen hooks, waits for their worker tasks, shows
    // the splash unless it was stopped, then loads the first scene (when named).
    void Boot(std::string_view firstScene = {});
    void Step();

    enum class RunEnd { Quit, Condition, MaxFrames };
    // Frames until the application quits, `until` holds after a frame, or maxFrames
    // (negative: no bound) ran. The frames are paced to the application's target frame
    // rate, read after every frame, so a change (Application::SetTargetFrameRate) paces
    // the next frame already; a target of 0 or less runs them unpaced.
    RunEnd Run(std::int64_t maxFrames, const std::function<bool()>& until = {});

    std::int64_t FrameCount() const;
    // How long the last Step took: the frame's own work, without any pacing wait.
    double LastStepMilliseconds() const;
    // When the last Step drew (its draw hooks had run): the screen shows what it drew
    // until the next one does, whatever ran in between.
    std::chrono::steady_clock::time_point LastDrawnAt() const;
    ApplicationInfo& Info();

    // Tests fix the duration of every frame so that time-driven behaviour repeats.
    void SetFixedFrameTime(float seconds);
    void SetSplashSeconds(double seconds);
    int SplashFramesShown() const;

    // Draw hooks run in step 5, in registration order.
    int AddDrawHook(std::function<void()> hook);
    void RemoveDrawHook(int id);

    // Queues a message for the method of the object with that name, delivered between
    // frames on the main thread. Safe from any thread, such as a native host's reader.
    void QueueMessage(std::string objectName, std::string method, std::string argument);

    // Quit notifications run, then Run returns.
    void RequestQuit();
    bool QuitRequested() const;
    // The application asked to be started again when it quit (Application::Relaunch):
    // its owner makes a fresh engine and boots it.
    bool RelaunchRequested() const;

    std::size_t ObjectCount() const;
    std::size_t WaitingRoutineCount() const;

private:
    friend class EngineInternals;
    std::unique_ptr<EngineInternals> internals_;
    Engine* previous_ = nullptr;
};

}  // namespace bs
