/*
 * Runs the engine: it owns the scene roots, services, messages and routines, and moves them on one
 * frame at a time. Run calls Step, then rests until the next frame is due; during the rest,
 * finished requests and jobs may still wake it to resume the routines that wait for them. Objects
 * destroyed in a frame stay in memory until FinishFrame, so the raw component pointers in the
 * start and update lists hold until then. Engine is the thin public face, and the current engine
 * is kept per thread.
 */
#include "engine/engine_internals.h"
#include "engine/scene_components.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "engine/lifecycle.h"
#include "engine/type_name.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "platform/url_request.h"

namespace bs {

namespace {
// One per thread, so engines on different threads don't see each other, and a worker thread finds
// none unless it makes its own.
thread_local Engine* currentEngine = nullptr;
}

// ---- the public engine: its internals do the work ----

Engine::Engine(ApplicationInfo info) : internals_(std::make_unique<EngineInternals>(std::move(info))) {
    // Engines on a thread nest: the newest is current and the destructor puts the previous one
    // back, so they must be destroyed in reverse order of creation.
    previous_ = currentEngine;
    currentEngine = this;
}

Engine::~Engine() {
    // Teardown runs while this engine is still current, because code called from it may ask for
    // Engine::Current().
    internals_->DestroyEverything();
    currentEngine = previous_;
}

Engine& Engine::Current() {
    if (!currentEngine) throw Error("no engine is running on this thread");
    return *currentEngine;
}

Engine* Engine::TryCurrent() { return currentEngine; }

void Engine::Boot(std::string_view firstScene) { internals_->Boot(firstScene); }
void Engine::Step() { internals_->Step(); }
Engine::RunEnd Engine::Run(std::int64_t maxFrames, const std::function<bool()>& until) {
    return internals_->Run(maxFrames, until);
}
std::int64_t Engine::FrameCount() const { return internals_->FrameCount(); }
double Engine::LastStepMilliseconds() const { return internals_->lastStepMilliseconds; }
std::chrono::steady_clock::time_point Engine::LastDrawnAt() const { return internals_->lastDrawnAt; }
ApplicationInfo& Engine::Info() { return internals_->Info(); }
void Engine::SetFixedFrameTime(float seconds) { internals_->SetFixedFrameTime(seconds); }
void Engine::SetSplashSeconds(double seconds) { internals_->SetSplashSeconds(seconds); }
int Engine::SplashFramesShown() const { return internals_->SplashFramesShown(); }
int Engine::AddDrawHook(std::function<void()> hook) { return internals_->drawHooks.Add(std::move(hook)); }
void Engine::RemoveDrawHook(int id) { internals_->drawHooks.Remove(id); }
void Engine::QueueMessage(std::string objectName, std::string method, std::string argument) {
    internals_->QueueMessage(std::move(objectName), std::move(method), std::move(argument));
}
void Engine::RequestQuit() { internals_->RequestQuit(); }
bool Engine::QuitRequested() const { return internals_->QuitRequested(); }
bool Engine::RelaunchRequested() const { return internals_->RelaunchRequested(); }
std::size_t Engine::ObjectCount() const { return internals_->ObjectCount(); }
std::size_t Engine::WaitingRoutineCount() const { return internals_->WaitingRoutineCount(); }

// ---- internals ----

EngineInternals::EngineInternals(ApplicationInfo info) : info_(std::move(info)) {
    // Both clocks start together, so the first measured frame covers the time since construction,
    // start-up included.
    startTime_ = lastFrame_ = std::chrono::steady_clock::now();
    updatables_.reserve(1024);
    RegisterUIComponents();
    RegisterSceneComponents();
    // The callback holds its own copy of the wake pointer rather than the engine, and a finished
    // job thereby ends a rest early.
    workers.OnJobFinished([wake = wake_] { wake->Signal(); });
    // The watcher writes the ids of routines whose conditions finish into this list, which
    // ResumeFinishedConditions empties.
    conditionWatcher_.announced = &announced_;
}

EngineInternals::~EngineInternals() = default;

EngineInternals& EngineInternals::Current() { return *Engine::Current().internals_; }

EngineInternals* EngineInternals::TryCurrent() {
    Engine* engine = Engine::TryCurrent();
    return engine ? engine->internals_.get() : nullptr;
}

double EngineInternals::RealtimeSinceStartup() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
}

// ---- scene roots ----

GameObject& EngineInternals::NewRoot(std::string name) {
    auto object = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
    GameObject& ref = *object;
    roots_.push_back(std::move(object));
    return ref;
}

void EngineInternals::AdoptRoot(std::unique_ptr<GameObject> object) { roots_.push_back(std::move(object)); }

std::unique_ptr<GameObject> EngineInternals::TakeRoot(GameObject& object) {
    auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& r) { return r.get() == &object; });
    // An object that isn't a root, such as a child, gives nullptr and leaves the list alone;
    // otherwise ownership passes to the caller.
    if (it == roots_.end()) return nullptr;
    auto owned = std::move(*it);
    roots_.erase(it);
    return owned;
}

std::optional<int> EngineInternals::RootIndex(const GameObject& object) const {
    for (std::size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].get() == &object) return static_cast<int>(i);
    return std::nullopt;
}

void EngineInternals::MoveRoot(GameObject& object, int index) {
    auto owned = TakeRoot(object);
    if (!owned) return;
    // Clamped after the object was taken out: with 4 roots, 3 remain, so index 9 becomes 3 and
    // puts it last.
    index = std::clamp(index, 0, static_cast<int>(roots_.size()));
    roots_.insert(roots_.begin() + index, std::move(owned));
}

std::size_t EngineInternals::ObjectCount() const {
    std::size_t count = 0;
    std::function<void(const GameObject&)> walk = [&](const GameObject& o) {
        ++count;
        for (std::size_t i = 0; i < o.ChildCount(); ++i) walk(o.Child(i));
    };
    for (auto& r : roots_) walk(*r);
    return count;
}

void EngineInternals::Graveyard(std::unique_ptr<GameObject> object) { deadObjects_.push_back(std::move(object)); }
void EngineInternals::Graveyard(std::unique_ptr<Component> component) { deadComponents_.push_back(std::move(component)); }

// Only noted here. The object goes on living through the rest of the frame, and FinishFrame
// destroys it.
void EngineInternals::MarkForDestroy(Object& object) { toDestroy_.emplace_back(&object); }

void EngineInternals::QueueStart(Component& component) { starts_.push_back(&component); }

void EngineInternals::RegisterUpdatable(Component& component) { updatables_.push_back(&component); }

// ---- hooks, messages, services ----

void EngineInternals::QueueMessage(std::string objectName, std::string method, std::string argument) {
    // The lock lets other threads queue messages while the main thread swaps the list out in
    // DeliverMessages.
    std::lock_guard lock(messageMutex_);
    messages_.push_back({std::move(objectName), std::move(method), std::move(argument)});
}

void EngineInternals::RequestScene(std::string name) {
    // Two requests in one frame leave only the later name; the switch itself waits for
    // FinishFrame.
    pendingScene_ = std::move(name);
    sceneRequested_ = true;
}

std::shared_ptr<void> EngineInternals::FindService(std::type_index kind) const {
    auto it = services_.find(kind);
    return it == services_.end() ? nullptr : it->second;
}

void EngineInternals::StoreService(std::type_index kind, std::shared_ptr<void> service) {
    // A second service of the same kind replaces the first.
    services_[kind] = std::move(service);
}

namespace detail {
std::shared_ptr<void> FindService(std::type_index kind) {
    EngineInternals* engine = EngineInternals::TryCurrent();
    return engine ? engine->FindService(kind) : nullptr;
}
void StoreService(std::type_index kind, std::shared_ptr<void> service) {
    EngineInternals* engine = EngineInternals::TryCurrent();
    if (!engine) throw Error("no engine is running to provide " + ReadableTypeName(kind) + " to");
    engine->StoreService(kind, std::move(service));
}
void SubmitWorkerJob(std::shared_ptr<WorkerJobState> job) {
    EngineInternals* engine = EngineInternals::TryCurrent();
    if (!engine) throw Error("no engine is running to run a worker job");
    engine->workers.Submit(std::move(job));
}
}  // namespace detail

WorkerPoster WorkerTaskPoster() {
    EngineInternals* engine = EngineInternals::TryCurrent();
    if (!engine) throw Error("no engine is running to post worker tasks to");
    return engine->workers.Poster();
}

namespace detail {
void ThrowMissingService(std::type_index kind) {
    if (!Engine::TryCurrent()) throw Error("no engine is running, so no " + ReadableTypeName(kind) + " is provided");
    throw Error("no service provided for " + ReadableTypeName(kind));
}
}  // namespace detail

// ---- the frame ----

void EngineInternals::Step() {
    trace::Span span("frame", "frame");
    auto now = std::chrono::steady_clock::now();
    workBegan = now;
    // A fixed frame time replaces the measured one, whatever the clock says. timeScale then
    // affects deltaTime only: 0.02 s at scale 0.5 gives 0.01 s scaled and 0.02 s unscaled.
    unscaledDeltaTime = fixedFrameTime_ > 0 ? fixedFrameTime_
                                            : std::chrono::duration<float>(now - lastFrame_).count();
    lastFrame_ = now;
    deltaTime = unscaledDeltaTime * timeScale;
    ++frameCount_;

    DeliverMessages();
    RunStarts();
    RunUpdates();
    AdvanceTransportAndRoutines();
    drawHooks.Run();
    // Taken before the end-of-frame routines run, so their time doesn't shift the moment of
    // drawing.
    lastDrawnAt = std::chrono::steady_clock::now();
    ResumeWaiting(WaitKind::EndOfFrame);
    FinishFrame();
    workBegan.reset();
    stepOnlyMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - now).count();
    // Work done while resting before this frame is charged to it, then reset: 3 ms of hand-overs
    // and a 5 ms step give 8 ms.
    lastStepMilliseconds = stepOnlyMilliseconds + std::exchange(restWorkMilliseconds, 0);
}

void EngineInternals::DeliverMessages() {
    {
        // The lock covers the swap alone. Handlers run without it, so one may queue another
        // message without a deadlock; that message arrives next frame.
        std::lock_guard lock(messageMutex_);
        if (messages_.empty()) return;
        std::swap(messages_, deliveringMessages_);
    }
    for (auto& message : deliveringMessages_) {
        GameObject* target = FindObject(message.objectName);
        if (!target) {
            Log::Error("SendMessage: no active object named '" + message.objectName + "' for " + message.method);
            continue;
        }
        SendMessageTo(*target, message.method, message.argument);
    }
    deliveringMessages_.clear();
}

void EngineInternals::RunStarts() {
    if (starts_.empty()) return;
    // A start that enables further components queues them on the fresh list, to be started next
    // frame.
    std::swap(starts_, startsNow_);
    for (std::size_t i = 0; i < startsNow_.size(); ++i) {
        Component* c = startsNow_[i];
        // The component may have been destroyed since it was queued; its memory is still there to
        // ask.
        if (!c->Alive()) continue;
        c->pendingStart_ = false;
        Lifecycle::Start(*c);
    }
    startsNow_.clear();
}

void EngineInternals::RunUpdates() {
    // Index loop: an update may add components (appended, updated from next frame on
    // since they start first) or destroy them (skipped; their memory lives until the
    // end of the frame).
    const std::size_t count = updatables_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = updatables_[i];
        if (c && c->Alive()) Lifecycle::Update(*c);
    }
}

void EngineInternals::AdvanceTransportAndRoutines() {
    HandOverFinished();
    if (routines_.empty()) return;
    // Then the routines that were already waiting for this frame when it began.
    ResumeWaiting(WaitKind::NextFrame);
}

void EngineInternals::HandOverFinished() {
    if (auto* transport = TryService<WebTransport>()) {
        // The callback is registered once per transport, and again when another one is provided.
        if (wakingTransport_ != transport) {
            transport->OnFinished([wake = wake_] { wake->Signal(); });
            wakingTransport_ = transport;
        }
        try {
            // An exception is logged and goes no further, so a failing transport doesn't keep
            // finished jobs and frame hooks from their turn.
            transport->Advance();
        } catch (const std::exception& e) {
            Log::Error(e.what());
        }
    }
    // Job results are published and hooks run before the conditions are checked, so a routine
    // waiting on either can go on in this same hand-over.
    workers.Publish();
    frameHooks.Run();
    ResumeFinishedConditions();
}

namespace {
// The main thread's time between two drawn frames past which a step resumes no more of
// the routines whose requests and jobs finished: about half a frame at 60 frames a second.
constexpr double kResumeBudgetMilliseconds = 8;
// A hand-over between frames resumes routines until this long before the next frame is
// due, so the frame starts on time.
constexpr auto kRestMargin = std::chrono::milliseconds(1);
}  // namespace

bool EngineInternals::ResumesWaitForTheNextFrame() const {
    // During a rest the deadline decides, not the budget: with the frame due at 16 ms, resuming
    // goes on at 14.5 ms and stops from 15 ms.
    if (restDue_) return std::chrono::steady_clock::now() + kRestMargin >= *restDue_;
    return MillisecondsAtWork() >= kResumeBudgetMilliseconds;
}

double EngineInternals::MillisecondsAtWork() const {
    // workBegan is empty outside a step or hand-over, and then only the rest work already added up
    // counts.
    const double now = workBegan
                           ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *workBegan).count()
                           : 0.0;
    return restWorkMilliseconds + now;
}

void EngineInternals::ResumeFinishedConditions() {
    if (routines_.empty()) {
        announced_.clear();
        polledWaiters_.clear();
        return;
    }
    readyConditions_.clear();
    // Gives the completion order when the routine still exists, isn't running and its condition is
    // done. Otherwise the id is stale or too early, and gives nothing.
    const auto readyOrder = [this](std::uint64_t id) -> std::optional<std::uint64_t> {
        auto it = routines_.find(id);
        if (it == routines_.end()) return std::nullopt;
        auto& promise = it->second->handle.promise();
        if (it->second->running > 0 || promise.wait != WaitKind::Condition || !promise.condition ||
            !promise.condition->IsDone())
            return std::nullopt;
        return promise.condition->CompletionOrder();
    };
    for (std::uint64_t id : announced_)
        if (auto order = readyOrder(id)) readyConditions_.emplace_back(*order, id);
    announced_.clear();
    // The conditions that do not announce themselves are asked; the list keeps only the
    // routines that still wait on one.
    std::erase_if(polledWaiters_, [&](std::uint64_t id) {
        auto it = routines_.find(id);
        if (it == routines_.end() || !it->second->polled) return true;
        if (auto order = readyOrder(id)) {
            readyConditions_.emplace_back(*order, id);
            return true;
        }
        return false;
    });
    if (readyConditions_.empty()) return;
    // Pairs sort by completion order first and by routine id on a tie. An id announced twice, or
    // both announced and polled, ends up next to its equal and is dropped.
    std::sort(readyConditions_.begin(), readyConditions_.end());
    readyConditions_.erase(std::unique(readyConditions_.begin(), readyConditions_.end()), readyConditions_.end());
    // Thousands of requests or jobs that finished together would hold the screen for as
    // long as their routines run: past the budget, the rest wait for the next frame's
    // hand-over, still in the order they finished.
    for (std::size_t i = 0; i < readyConditions_.size(); ++i) {
        // The first routine is resumed whatever the time, so each hand-over with a ready one makes
        // progress. If the budget runs out after 2 of 5, the other 3 ids go back to announced_.
        if (i > 0 && ResumesWaitForTheNextFrame()) {
            for (; i < readyConditions_.size(); ++i) announced_.push_back(readyConditions_[i].second);
            return;
        }
        const std::uint64_t id = readyConditions_[i].second;
        auto it = routines_.find(id);
        // Looked up again, since a routine resumed earlier in this loop may have stopped this one
        // or changed what it waits for.
        if (it == routines_.end()) continue;
        auto& promise = it->second->handle.promise();
        if (promise.wait == WaitKind::Condition && promise.condition && promise.condition->IsDone()) Resume(id);
    }
}

void EngineInternals::RestUntil(std::chrono::steady_clock::time_point due) {
    // A dependent step goes on in the moment its request or job finished, not at the
    // next frame: the frame's schedule stays as it was.
    while (wake_->WaitUntil(due)) {
        const auto start = std::chrono::steady_clock::now();
        workBegan = start;
        // Marks the work as part of a rest, which makes ResumesWaitForTheNextFrame measure against
        // this deadline.
        restDue_ = due;
        {
            trace::Span span("frame", "hand-over");
            HandOverFinished();
        }
        restDue_.reset();
        workBegan.reset();
        restWorkMilliseconds +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // A quit asked for in a hand-over ends the rest early, and the next Step sends the
        // notifications.
        if (quitRequested_) return;
    }
}

void EngineInternals::ResumeWaiting(WaitKind kind) {
    std::vector<std::uint64_t>& waiters = kind == WaitKind::EndOfFrame ? endOfFrameWaiters_ : nextFrameWaiters_;
    if (routines_.empty()) {
        waiters.clear();
        return;
    }
    // A routine that starts waiting while these resume gets a later ticket, and a place
    // on the fresh list: it waits for the next step of its kind.
    const std::uint64_t ticket = waitTicket_;
    resumeQueue_.clear();
    resumeQueue_.swap(waiters);
    // In start order, as the routines were started.
    std::sort(resumeQueue_.begin(), resumeQueue_.end());
    resumeQueue_.erase(std::unique(resumeQueue_.begin(), resumeQueue_.end()), resumeQueue_.end());
    for (auto id : resumeQueue_) {
        auto it = routines_.find(id);
        if (it == routines_.end()) continue;
        const RoutineRecord& record = *it->second;
        // Stale ids are harmless: a routine resumes only if it is idle, still waits for this kind
        // and began to wait before this pass.
        if (record.running == 0 && record.handle.promise().wait == kind && record.waitTicket <= ticket) Resume(id);
    }
}

void EngineInternals::FinishFrame() {
    if (!toDestroy_.empty()) {
        // Anything marked while these are destroyed lands on the fresh list and goes at the end of
        // the next frame.
        std::swap(toDestroy_, destroyingNow_);
        for (auto& ref : destroyingNow_) {
            Object* target = ref.Get();
            // The reference gives null when the target is already gone, for instance after its
            // parent was destroyed earlier in the loop.
            if (!target) continue;
            if (auto* object = dynamic_cast<GameObject*>(target))
                Lifecycle::DestroyNow(*object);
            else if (auto* component = dynamic_cast<Component*>(target))
                Lifecycle::DestroyNow(*component);
        }
        destroyingNow_.clear();
    }
    if (sceneRequested_) {
        // Cleared before the switch, so a scene requested during it stays requested for the next
        // frame.
        sceneRequested_ = false;
        SwitchScene(pendingScene_);
    }
    // The notification goes out once. Run returns only after it, so a quit requested in the middle
    // of a frame still lets that frame finish.
    if (quitRequested_ && !quitNotified_) NotifyQuit();

    if (!deadObjects_.empty() || !deadComponents_.empty()) {
        // Both lists hold raw pointers and must lose their dead entries before the memory is freed
        // below; afterwards even Alive() would read freed memory.
        std::erase_if(updatables_, [](Component* c) { return !c->Alive(); });
        std::erase_if(starts_, [](Component* c) { return !c->Alive(); });
        deadComponents_.clear();
        deadObjects_.clear();
    }
}

void EngineInternals::NotifyQuit() {
    quitNotified_ = true;
    // Counted by index because a notification may add roots, which would invalidate iterators.
    for (std::size_t i = 0; i < roots_.size(); ++i) Lifecycle::NotifyQuit(*roots_[i]);
}

void EngineInternals::DestroyEverything() {
    while (!roots_.empty()) Lifecycle::DestroyNow(*roots_.back());
    for (auto& [id, record] : routines_) {
        // The wait is dropped while the coroutine frame, and the condition its promise refers to,
        // still exist.
        ForgetWait(*record);
        record->handle.destroy();
    }
    routines_.clear();
    // Every job is abandoned now; a running one finishes before the engine goes.
    workers.Stop();
    starts_.clear();
    updatables_.clear();
    deadComponents_.clear();
    deadObjects_.clear();
    // Services go last, so that objects, routines and jobs can still reach them while they are
    // torn down.
    services_.clear();
}

namespace {
constexpr double kIdleFrameMilliseconds = 0.05;
constexpr auto kIdleFrameRest = std::chrono::microseconds(100);
}  // namespace

EngineInternals::RunEnd EngineInternals::Run(std::int64_t maxFrames, const std::function<bool()>& until) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();  // when the next frame is due
    bool paced = true;
    for (std::int64_t ran = 0;; ++ran) {
        // Checked before the step too, so a Run called after the application has quit runs no
        // further frame.
        if (quitRequested_ && quitNotified_) return RunEnd::Quit;
        if (maxFrames >= 0 && ran >= maxFrames) return RunEnd::MaxFrames;
        Step();
        if (quitRequested_ && quitNotified_) return RunEnd::Quit;
        if (until && until()) return RunEnd::Condition;
        // Read after each frame, so a new target rate applies to the very next wait.
        const int fps = info_.targetFrameRate;
        if (fps <= 0) {
            paced = false;
            // Unpaced, but not spinning: a frame that found next to nothing to do leaves
            // its core to the workers and the transport for a moment, which a boot on a
            // few cores needs more than a hand-over 0.1 ms sooner.
            if (stepOnlyMilliseconds < kIdleFrameMilliseconds) RestUntil(clock::now() + kIdleFrameRest);
            continue;
        }
        const auto now = clock::now();
        // Paced again after unpaced frames: the schedule starts from this frame.
        if (!paced) next = now;
        paced = true;
        // The due time advances from the last due time, not from now, so small delays don't add
        // up. At 60 frames a second the step is 16,666,666 ns.
        next += std::chrono::nanoseconds(1'000'000'000LL / fps);
        // A frame that overran its slot moves the schedule to now: after a 50 ms frame the next
        // starts at once, but no burst of frames follows to catch up.
        if (next > now)
            RestUntil(next);
        else
            next = now;
    }
}

}  // namespace bs
