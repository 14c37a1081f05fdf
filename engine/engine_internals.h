#pragma once
// The engine's state and the operations its own implementation files use: scene roots,
// the graveyard, the routine scheduler, queues, hooks and services. Only engine/ includes
// this; everyone else sees engine/engine.h.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "engine/hook_list.h"
#include "engine/main_thread_wake.h"
#include "engine/worker_pool.h"
#include "platform/application.h"
#include "platform/game_object.h"
#include "platform/routine.h"
#include "platform/template.h"

namespace bs {

class EngineInternals {
public:
    using RunEnd = Engine::RunEnd;
    explicit EngineInternals(ApplicationInfo info);
    ~EngineInternals();
    EngineInternals(const EngineInternals&) = delete;
    EngineInternals& operator=(const EngineInternals&) = delete;

    // The internals of this thread's engine; raises when there is none.
    static EngineInternals& Current();
    static EngineInternals* TryCurrent();

    // Start-up: runs the BeforeSplashScreen hooks, waits for their worker tasks, shows
    // the splash unless it was stopped, then loads the first scene (when named).
    void Boot(std::string_view firstScene = {});
    void Step();

    // Frames until the application quits, `until` holds after a frame, or maxFrames
    // (negative: no bound) ran. fps > 0 paces the frames; 0 runs them unpaced.
    RunEnd Run(std::int64_t maxFrames, const std::function<bool()>& until = {});

    std::int64_t FrameCount() const { return frameCount_; }
    ApplicationInfo& Info() { return info_; }

    // Tests fix the duration of every frame so that time-driven behaviour repeats.
    void SetFixedFrameTime(float seconds) { fixedFrameTime_ = seconds; }
    void SetSplashSeconds(double seconds) { splashSeconds_ = seconds; }
    int SplashFramesShown() const { return splashFramesShown_; }

    // Quit notifications run, then Run returns.
    void RequestQuit() { quitRequested_ = true; }
    bool QuitRequested() const { return quitRequested_; }
    void RequestRelaunch() {
        quitRequested_ = true;
        relaunchRequested_ = true;
    }
    bool RelaunchRequested() const { return relaunchRequested_; }

    std::size_t ObjectCount() const;
    std::size_t WaitingRoutineCount() const { return routines_.size(); }

    struct RoutineRecord {
        Routine::Handle handle;
        Component* owner = nullptr;
        std::uint64_t id = 0;
        int running = 0;
        bool stopRequested = false;
        std::uint64_t waitTicket = 0;
        // While it waits on a condition: told by it (watched) or on the list asked.
        bool watched = false;
        bool polled = false;
    };

    GameObject& NewRoot(std::string name);
    void AdoptRoot(std::unique_ptr<GameObject> object);
    std::unique_ptr<GameObject> TakeRoot(GameObject& object);
    const std::vector<std::unique_ptr<GameObject>>& Roots() const { return roots_; }
    // std::nullopt for an object that is not a root.
    std::optional<int> RootIndex(const GameObject& object) const;
    void MoveRoot(GameObject& object, int index);

    void Graveyard(std::unique_ptr<GameObject> object);
    void Graveyard(std::unique_ptr<Component> component);
    void MarkForDestroy(Object& object);
    void QueueStart(Component& component);
    void RegisterUpdatable(Component& component);

    RoutineHandle StartRoutine(Component& owner, Routine routine);
    void StopRoutine(Component& owner, std::uint64_t id);
    void StopRoutines(Component& owner);
    bool HasRoutines(const Component& owner) const;

    void KeepAlive(GameObject& root);
    void QueueMessage(std::string objectName, std::string method, std::string argument);
    void RequestScene(std::string name);
    // Frame hooks run in step 4 after the transport, draw hooks in step 5.
    HookList frameHooks;
    HookList drawHooks;
    // Jobs of RunOnWorker; published in step 4 before routines resume.
    WorkerPool workers;

    std::shared_ptr<void> FindService(std::type_index kind) const;
    void StoreService(std::type_index kind, std::shared_ptr<void> service);

    // While above zero, added components wait for the template builder to notify them.
    int building = 0;
    float deltaTime = 0;
    float unscaledDeltaTime = 0;
    float timeScale = 1;
    // The last frame's main-thread time, with what the rest before it handed over: the
    // screen waits for that work as for the frame's own.
    double lastStepMilliseconds = 0;
    double restWorkMilliseconds = 0;
    double stepOnlyMilliseconds = 0;
    std::chrono::steady_clock::time_point lastDrawnAt;
    // When the main thread began the work it is at: a step, or a hand-over while it
    // rests; none between them (a test's own calls).
    std::optional<std::chrono::steady_clock::time_point> workBegan;
    // The main thread's work since the last frame was drawn: the hand-overs of the rest
    // before this step, and the work it is at now.
    double MillisecondsAtWork() const;
    double RealtimeSinceStartup() const;

    // Destroys every object and routine and drops the services, while the engine is
    // still this thread's: destructors may use it.
    void DestroyEverything();

private:
    void DeliverMessages();
    void RunStarts();
    void RunUpdates();
    void AdvanceTransportAndRoutines();
    // Hands over the finished transfers and worker jobs and resumes the routines that
    // waited on them; what a frame's step 4 does short of the routines waiting a frame.
    void HandOverFinished();
    // Whether the routines that finished wait for the next frame's hand-over: in a step,
    // once the main thread has worked its budget since the last frame was drawn; between
    // frames, once the next frame is nearly due.
    bool ResumesWaitForTheNextFrame() const;
    // Resumes, in the order they finished, the routines whose conditions are done.
    void ResumeFinishedConditions();
    // Sleeps until `due`, handing over what finishes meanwhile as soon as it does.
    void RestUntil(std::chrono::steady_clock::time_point due);
    // Resumes, in start order, the routines that waited for `kind` when this step began.
    void ResumeWaiting(WaitKind kind);
    void FinishFrame();
    void Resume(std::uint64_t id);
    // After a resume: files the routine under what it now waits for.
    void FileWait(RoutineRecord& record);
    // Before a resume or a destruction: the condition it waited on forgets it.
    void ForgetWait(RoutineRecord& record);
    void DestroyRecord(std::uint64_t id);
    void SwitchScene(const std::string& name);
    void NotifyQuit();

    ApplicationInfo info_;
    std::vector<std::unique_ptr<GameObject>> roots_;

    std::vector<Component*> starts_;
    std::vector<Component*> startsNow_;
    std::vector<Component*> updatables_;
    std::vector<Ref<Object>> toDestroy_;
    std::vector<Ref<Object>> destroyingNow_;
    std::vector<std::unique_ptr<GameObject>> deadObjects_;
    std::vector<std::unique_ptr<Component>> deadComponents_;

    std::map<std::uint64_t, std::unique_ptr<RoutineRecord>> routines_;
    std::vector<std::uint64_t> resumeQueue_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> readyConditions_;
    // Who waits for what, so that a step looks only at the routines it may resume, never
    // at every routine: ids waiting for the next frame and for the end of the frame, ids
    // whose condition has announced that it is done, and ids whose condition must be
    // asked. Entries may be stale (the routine ended, or waits for something else now);
    // each is checked against its record when it is taken.
    std::vector<std::uint64_t> nextFrameWaiters_;
    std::vector<std::uint64_t> endOfFrameWaiters_;
    std::vector<std::uint64_t> announced_;
    // While a hand-over between frames runs: when the next frame is due.
    std::optional<std::chrono::steady_clock::time_point> restDue_;
    std::vector<std::uint64_t> polledWaiters_;
    struct ConditionWatcher final : WaitCondition::Watcher {
        std::vector<std::uint64_t>* announced = nullptr;
        void ConditionDone(std::uint64_t token) override { announced->push_back(token); }
    };
    ConditionWatcher conditionWatcher_;
    // Signalled by the transport and the workers when something waits for hand-over.
    std::shared_ptr<MainThreadWake> wake_ = std::make_shared<MainThreadWake>();
    const void* wakingTransport_ = nullptr;
    std::uint64_t nextRoutineId_ = 1;
    std::uint64_t waitTicket_ = 0;

    struct Message {
        std::string objectName, method, argument;
    };
    std::mutex messageMutex_;
    std::vector<Message> messages_;
    std::vector<Message> deliveringMessages_;


    std::string pendingScene_;
    bool sceneRequested_ = false;

    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;

    std::int64_t frameCount_ = 0;
    std::chrono::steady_clock::time_point startTime_;
    std::chrono::steady_clock::time_point lastFrame_;
    float fixedFrameTime_ = 0;
    double splashSeconds_ = 2.0;
    int splashFramesShown_ = 0;
    bool quitRequested_ = false;
    bool relaunchRequested_ = false;
    bool quitNotified_ = false;
};

}  // namespace bs
