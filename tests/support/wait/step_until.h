#pragma once
// The one way tests wait. A frame is no clock: unpaced frames last a microsecond on
// one machine and ten on a loaded one, so every wait is bounded by wall time and ends
// as soon as its condition holds.
//
//   ASSERT_TRUE(StepUntil([&] { return done; }, [&] { engine->Step(); }));
//   StepFor(std::chrono::milliseconds(200), [&] { engine->Step(); });   // "nothing happens"
#include <chrono>
#include <thread>

namespace bs::test {

using Clock = std::chrono::steady_clock;

// Long enough for a loaded 2-core machine; a passing wait never comes near it.
inline constexpr std::chrono::milliseconds kGenerousDeadline{30000};

// Between steps the waiting thread pauses this long, so worker threads and loopback
// servers get the cores they need to make the condition true.
inline constexpr std::chrono::microseconds kStepPause{200};

// Runs step() until done() holds; false when it still does not at the deadline.
template <class Predicate, class Step>
bool StepUntil(Predicate done, Step step, Clock::duration deadline = kGenerousDeadline) {
    const auto end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() >= end) return done();
        step();
        if (!done()) std::this_thread::sleep_for(kStepPause);
    }
    return true;
}

// Waits for a condition that another thread makes true, with nothing to step.
template <class Predicate>
bool WaitUntil(Predicate done, Clock::duration deadline = kGenerousDeadline) {
    return StepUntil(done, [] {}, deadline);
}

// Runs step() for a stated wall time: the wait of a test that shows nothing happens.
template <class Step>
void StepFor(Clock::duration duration, Step step) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        step();
        std::this_thread::sleep_for(kStepPause);
    }
}

}  // namespace bs::test
