// The routine scheduler. A routine is resumed only from here; stopping one that is
// executing (it stopped itself, or its component, from inside) only marks it, and the
// frame is destroyed as soon as it suspends or returns.
#include <exception>

#include "engine/engine_internals.h"
#include "platform/log.h"

namespace bs {

RoutineHandle EngineInternals::StartRoutine(Component& owner, Routine routine) {
    if (!routine.Valid()) return {};
    auto record = std::make_unique<RoutineRecord>();
    record->handle = routine.Release();
    record->owner = &owner;
    record->id = nextRoutineId_++;
    const std::uint64_t id = record->id;
    routines_.emplace(id, std::move(record));
    Resume(id);
    // The handle names the routine only while it still exists.
    return routines_.count(id) ? RoutineHandle{id} : RoutineHandle{};
}

void EngineInternals::Resume(std::uint64_t id) {
    auto it = routines_.find(id);
    if (it == routines_.end()) return;
    RoutineRecord& record = *it->second;
    if (record.stopRequested || record.running > 0) return;
    ForgetWait(record);
    auto& promise = record.handle.promise();
    promise.wait = WaitKind::None;
    promise.condition = nullptr;
    promise.conditionOwner.reset();

    ++record.running;
    record.handle.resume();
    --record.running;

    if (promise.error) {
        try {
            std::rethrow_exception(promise.error);
        } catch (const std::exception& e) {
            Log::Error(e.what());
        } catch (...) {
            Log::Error("unknown error raised in a routine");
        }
        DestroyRecord(id);
        return;
    }
    if (record.stopRequested || record.handle.done()) {
        DestroyRecord(id);
        return;
    }
    // A routine that awaited something the scheduler does not know waits a frame.
    if (promise.wait == WaitKind::None) promise.wait = WaitKind::NextFrame;
    record.waitTicket = ++waitTicket_;
    FileWait(record);
}

void EngineInternals::FileWait(RoutineRecord& record) {
    auto& promise = record.handle.promise();
    switch (promise.wait) {
        case WaitKind::NextFrame:
            nextFrameWaiters_.push_back(record.id);
            break;
        case WaitKind::EndOfFrame:
            endOfFrameWaiters_.push_back(record.id);
            break;
        case WaitKind::Condition:
            if (!promise.condition) break;
            record.watched = promise.condition->AnnouncesDone() && promise.condition->Watch(conditionWatcher_, record.id);
            if (!record.watched) {
                record.polled = true;
                polledWaiters_.push_back(record.id);
            }
            break;
        case WaitKind::None:
            break;
    }
}

void EngineInternals::ForgetWait(RoutineRecord& record) {
    auto& promise = record.handle.promise();
    if (record.watched && promise.condition) promise.condition->Unwatch(conditionWatcher_, record.id);
    record.watched = false;
    record.polled = false;
}

void EngineInternals::DestroyRecord(std::uint64_t id) {
    auto it = routines_.find(id);
    if (it == routines_.end()) return;
    // Take the record out first: destructors of the frame's locals may start or stop
    // other routines.
    auto record = std::move(it->second);
    routines_.erase(it);
    // A condition that outlives the frame must not tell it anything.
    ForgetWait(*record);
    record->handle.destroy();
}

void EngineInternals::StopRoutine(Component& owner, std::uint64_t id) {
    auto it = routines_.find(id);
    if (it == routines_.end() || it->second->owner != &owner) return;
    if (it->second->running > 0) {
        it->second->stopRequested = true;
        return;
    }
    DestroyRecord(id);
}

void EngineInternals::StopRoutines(Component& owner) {
    for (auto it = routines_.begin(); it != routines_.end();) {
        RoutineRecord& record = *it->second;
        if (record.owner != &owner || record.stopRequested) {
            ++it;
            continue;
        }
        if (record.running > 0) {
            record.stopRequested = true;
            ++it;
            continue;
        }
        const std::uint64_t id = it->first;
        ++it;
        DestroyRecord(id);
        // Destructors may have removed or added records; start over from the next id.
        it = routines_.upper_bound(id);
    }
}

bool EngineInternals::HasRoutines(const Component& owner) const {
    for (auto& [id, record] : routines_)
        if (record->owner == &owner && !record->stopRequested) return true;
    return false;
}

}  // namespace bs
