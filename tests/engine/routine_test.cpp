/*
 * Checks when the coroutines of a component resume, in which order, and how they end. The tests
 * start routines on one Owner component, step frames and compare a trace whose entries mostly
 * carry the frame number. A routine waits for the next frame, for the end of the frame or for a
 * condition, which is either asked or announces that it is done. Frame hooks finish such
 * conditions inside a chosen frame, so the trace shows whether the waiter resumed in that same
 * frame.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

class RoutineTest : public EngineFixture {
protected:
    // Made on first use and then kept. The pointer is not cleared when the component is destroyed,
    // so a test that destroys the owner must not call this again.
    Component& Owner() {
        if (!owner_) owner_ = &GameObject::Create("Owner").AddComponent<Component>();
        return *owner_;
    }
    Strings trace;

private:
    Component* owner_ = nullptr;
};

// Notes its own destruction, so tests see that a stopped frame ran its destructors.
struct Sentinel {
    // Held by reference, so the trace has to outlive the routine whose frame holds this object.
    Strings& trace;
    std::string name;
    ~Sentinel() { trace.push_back(name + ":destroyed"); }
};

// The name is taken by value because a coroutine keeps its own copy of such a parameter; a
// reference to the caller's temporary string would dangle after the first wait.
Routine CountFrames(Strings& trace, std::string name, int frames) {
    Sentinel sentinel{trace, name};
    for (int i = 0; i < frames; ++i) {
        trace.push_back(name + ":" + std::to_string(Time::FrameCount()));
        co_await NextFrame();
    }
    // Reached only when the loop runs out; a routine stopped earlier leaves just the sentinel's
    // entry.
    trace.push_back(name + ":done");
}

TEST_F(RoutineTest, RunsAtOnceUpToItsFirstWaitThenOncePerFrame) {
    Owner().StartCoroutine(CountFrames(trace, "r", 3));
    EXPECT_EQ(trace, (Strings{"r:0"}));  // before the call returned
    Step(3);
    // With 3 frames the loop notes 0, 1 and 2. The third step resumes it once more, the loop ends,
    // and the sentinel goes after "done" as the frame is destroyed.
    EXPECT_EQ(trace, (Strings{"r:0", "r:1", "r:2", "r:done", "r:destroyed"}));
    EXPECT_FALSE(Owner().HasRoutines());
}

Routine WaitEndOfFrame(Strings& trace) {
    co_await EndOfFrame();
    trace.push_back("end:" + std::to_string(Time::FrameCount()));
    co_await EndOfFrame();
    trace.push_back("end:" + std::to_string(Time::FrameCount()));
}

TEST_F(RoutineTest, EndOfFrameResumesAfterDrawingOncePerFrame) {
    struct Drawn : Component {
        Strings* trace;
        void OnUpdate() override { trace->push_back("update:" + std::to_string(Time::FrameCount())); }
    };
    auto& drawn = GameObject::Create("D").AddComponent<Drawn>();
    drawn.trace = &trace;
    Owner().StartCoroutine(WaitEndOfFrame(trace));
    engine->AddDrawHook([&] { trace.push_back("draw:" + std::to_string(Time::FrameCount())); });
    Step(2);
    // The second wait, begun at the end of frame 1, is not answered by that same end of frame but
    // by the next one.
    EXPECT_EQ(trace, (Strings{"update:1", "draw:1", "end:1", "update:2", "draw:2", "end:2"}));
}

TEST_F(RoutineTest, StoppingDestroysFramesAndNothingResumes) {
    Owner().StartCoroutine(CountFrames(trace, "a", 10));
    RoutineHandle b = Owner().StartCoroutine(CountFrames(trace, "b", 10));
    Step();
    Owner().StopCoroutine(b);
    // Checked without another step: the frame is destroyed inside the call that stops it.
    EXPECT_EQ(trace.back(), "b:destroyed");
    Owner().StopAllCoroutines();
    EXPECT_EQ(trace.back(), "a:destroyed");
    trace.clear();
    Step(3);
    EXPECT_TRUE(trace.empty());
}

TEST_F(RoutineTest, DestroyingTheComponentStopsItsRoutines) {
    Owner().StartCoroutine(CountFrames(trace, "a", 10));
    DestroyImmediate(Owner());
    EXPECT_EQ(trace.back(), "a:destroyed");
    trace.clear();
    Step(2);
    EXPECT_TRUE(trace.empty());
}

Routine StopsAllFromInside(Component& owner, Strings& trace) {
    Sentinel sentinel{trace, "self"};
    co_await NextFrame();
    owner.StopAllCoroutines();
    trace.push_back("self:still running");  // the running frame finishes its step
    co_await NextFrame();
    trace.push_back("self:resumed");
}

TEST_F(RoutineTest, ARoutineMayStopAllRoutinesOfItsComponentFromInside) {
    Owner().StartCoroutine(CountFrames(trace, "other", 10));
    Owner().StartCoroutine(StopsAllFromInside(Owner(), trace));
    // Drops "other:0", which was noted while that routine was being started.
    trace.clear();
    Step(3);
    // The other routine was started first, so it notes frame 1 before the stop destroys it. The
    // routine that called the stop is running and cannot be destroyed under itself; it goes at its
    // next wait, and "self:resumed" never appears.
    EXPECT_EQ(trace, (Strings{"other:1", "other:destroyed", "self:still running", "self:destroyed"}));
}

Routine Raises(Strings& trace) {
    Sentinel sentinel{trace, "raiser"};
    co_await NextFrame();
    throw Error("routine failed on purpose");
}

TEST_F(RoutineTest, AnErrorEndsOnlyThatRoutineAndIsLogged) {
    Owner().StartCoroutine(Raises(trace));
    Owner().StartCoroutine(CountFrames(trace, "ok", 3));
    Step(3);
    EXPECT_EQ(log.Errors(), (Strings{"routine failed on purpose"}));
    // The raiser was started first and throws in frame 1; unwinding runs its sentinel before the
    // other routine has its turn, which then goes on to its normal end.
    EXPECT_EQ(trace, (Strings{"ok:0", "raiser:destroyed", "ok:1", "ok:2", "ok:done", "ok:destroyed"}));
}

// A condition that has to be asked. Among conditions found done in the same frame, the lower
// completion order resumes its waiter first.
struct Flag : WaitCondition {
    bool done = false;
    std::uint64_t order = 0;
    bool IsDone() const override { return done; }
    std::uint64_t CompletionOrder() const override { return order; }
};

// The condition is held by reference, so it has to live until the wait is over or the routine is
// stopped.
Routine WaitFor(const Flag& flag, Strings& trace, std::string name) {
    co_await ConditionAwaiter(flag);
    trace.push_back(name + ":" + std::to_string(Time::FrameCount()));
}

TEST_F(RoutineTest, FinishedConditionsResumeInCompletionOrderInTheFrameTheyFinish) {
    Flag first, second;
    // Started crosswise: the routine started first waits for the condition that finishes second,
    // so start order and completion order give different traces.
    Owner().StartCoroutine(WaitFor(second, trace, "started-first"));
    Owner().StartCoroutine(WaitFor(first, trace, "started-second"));
    Step();
    EXPECT_TRUE(trace.empty());
    int hook = AddFrameHook([&] {
        if (Time::FrameCount() == 2) {
            first.done = true, first.order = 1;
            second.done = true, second.order = 2;
        }
    });
    Step();
    RemoveFrameHook(hook);
    EXPECT_EQ(trace, (Strings{"started-second:2", "started-first:2"}));
}

// A condition that says when it is done, as requests and worker jobs do: its waiter is
// resumed when told, never by being asked.
struct AnnouncedFlag : Flag {
    bool AnnouncesDone() const override { return true; }
    // The state is set before the announcement, so whoever is told can already read the flag and
    // its order.
    void Finish(std::uint64_t completion) {
        done = true;
        order = completion;
        Announce();
    }
};

TEST_F(RoutineTest, AnnouncedAndAskedConditionsResumeTogetherInCompletionOrder) {
    AnnouncedFlag a, c;
    Flag b;
    Owner().StartCoroutine(WaitFor(a, trace, "a"));
    Owner().StartCoroutine(WaitFor(b, trace, "b"));
    Owner().StartCoroutine(WaitFor(c, trace, "c"));
    Step();
    EXPECT_TRUE(trace.empty());
    int hook = AddFrameHook([&] {
        if (Time::FrameCount() != 2) return;
        a.Finish(3);
        b.done = true, b.order = 1;
        c.Finish(2);
    });
    Step(2);
    RemoveFrameHook(hook);
    // Completion orders are 1 for b, 2 for c and 3 for a. Only b has to be asked, and it still
    // takes its place among the announced ones.
    EXPECT_EQ(trace, (Strings{"b:2", "c:2", "a:2"}));
}

// Each waiter works a millisecond of wall time when it resumes, as a hand-over of a
// file does on a slow frame.
Routine WaitAndWork(const Flag& flag, std::vector<int>& resumed, int name) {
    co_await ConditionAwaiter(flag);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < until) {
    }
    resumed.push_back(name);
}

TEST_F(RoutineTest, RoutinesThatFinishedTogetherPastTheBudgetResumeOverSeveralFramesInCompletionOrder) {
    constexpr int kWaiters = 40;
    // Sized once and never grown: the routines hold references to the elements, which a
    // reallocation would leave dangling.
    std::vector<AnnouncedFlag> flags(kWaiters);
    std::vector<int> resumed;
    for (int i = 0; i < kWaiters; ++i) Owner().StartCoroutine(WaitAndWork(flags[static_cast<std::size_t>(i)], resumed, i));
    Step();
    // All finish in one frame, in the reverse of the order they began waiting.
    int hook = AddFrameHook([&] {
        if (Time::FrameCount() != 2) return;
        // Waiter 0 gets completion 40 and waiter 39 gets 1, so 39 has to resume first.
        for (int i = 0; i < kWaiters; ++i)
            flags[static_cast<std::size_t>(i)].Finish(static_cast<std::uint64_t>(kWaiters - i));
    });
    Step();
    RemoveFrameHook(hook);
    // 40 ms of work does not fit in one frame's budget; at least one resumes each frame.
    EXPECT_GE(resumed.size(), 1u);
    EXPECT_LT(resumed.size(), static_cast<std::size_t>(kWaiters));
    ASSERT_TRUE(StepUntil([&] { return resumed.size() == static_cast<std::size_t>(kWaiters); }));
    std::vector<int> expected;
    for (int i = kWaiters - 1; i >= 0; --i) expected.push_back(i);
    // Runs from 39 down to 0, so the completion order holds across the frames and not just within
    // one.
    EXPECT_EQ(resumed, expected);
}

TEST_F(RoutineTest, EveryRoutineWaitingOnOneAnnouncedConditionResumes) {
    AnnouncedFlag shared;
    Owner().StartCoroutine(WaitFor(shared, trace, "first"));
    Owner().StartCoroutine(WaitFor(shared, trace, "second"));
    Step();
    int hook = AddFrameHook([&] {
        if (Time::FrameCount() == 2) shared.Finish(1);
    });
    Step(2);
    RemoveFrameHook(hook);
    // Both have the same completion order, and the one that began waiting first goes first.
    EXPECT_EQ(trace, (Strings{"first:2", "second:2"}));
}

TEST_F(RoutineTest, AStoppedRoutineIsNotToldWhenItsConditionFinishesLater) {
    AnnouncedFlag outlives, next;
    Owner().StartCoroutine(WaitFor(outlives, trace, "stopped"));
    Step();
    Owner().StopAllCoroutines();
    // The waiter's frame is already destroyed, so this announcement must find nobody to resume.
    outlives.Finish(1);
    Step(2);
    EXPECT_TRUE(trace.empty());
    // The condition is free to be watched again; the engine still hears of others.
    Owner().StartCoroutine(WaitFor(next, trace, "next"));
    int hook = AddFrameHook([&] {
        // The guard lets the condition finish once, however many frames the hook runs in.
        if (!next.done) next.Finish(2);
    });
    Step();
    RemoveFrameHook(hook);
    EXPECT_EQ(trace, (Strings{"next:" + std::to_string(Time::FrameCount())}));
}

Routine WaitThenCountFrames(const Flag& flag, Strings& trace, std::string name) {
    co_await ConditionAwaiter(flag);
    // Finished conditions resume ahead of the routines waiting for a frame. A routine woken in
    // frame 2 therefore has its first NextFrame answered still within frame 2, and its entries
    // read 2 and 3.
    for (int i = 0; i < 2; ++i) {
        co_await NextFrame();
        trace.push_back(name + ":" + std::to_string(Time::FrameCount()));
    }
}

// Resumed a frame later in the order they were started, whatever order they began to
// wait in: the second routine waits for frames first, the first only once its condition
// has finished.
TEST_F(RoutineTest, RoutinesWaitingForTheNextFrameResumeInTheOrderTheyWereStarted) {
    AnnouncedFlag flag;
    Owner().StartCoroutine(WaitThenCountFrames(flag, trace, "first"));
    Owner().StartCoroutine(CountFrames(trace, "second", 4));
    Step();
    int hook = AddFrameHook([&] {
        if (Time::FrameCount() == 2) flag.Finish(1);
    });
    Step(3);
    RemoveFrameHook(hook);
    // The first began waiting for a frame in frame 2, after the second: it still goes first.
    EXPECT_EQ(trace, (Strings{"second:0", "second:1", "first:2", "second:2", "first:3", "second:3", "second:done",
                              "second:destroyed"}));
}

}  // namespace
}  // namespace bs::test
