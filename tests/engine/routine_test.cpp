#include <gtest/gtest.h>

#include <memory>

#include "platform/engine.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

class RoutineTest : public EngineFixture {
protected:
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
    Strings& trace;
    std::string name;
    ~Sentinel() { trace.push_back(name + ":destroyed"); }
};

Routine CountFrames(Strings& trace, std::string name, int frames) {
    Sentinel sentinel{trace, name};
    for (int i = 0; i < frames; ++i) {
        trace.push_back(name + ":" + std::to_string(Time::FrameCount()));
        co_await NextFrame();
    }
    trace.push_back(name + ":done");
}

TEST_F(RoutineTest, RunsAtOnceUpToItsFirstWaitThenOncePerFrame) {
    Owner().StartCoroutine(CountFrames(trace, "r", 3));
    EXPECT_EQ(trace, (Strings{"r:0"}));  // before the call returned
    Step(3);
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
    EXPECT_EQ(trace, (Strings{"update:1", "draw:1", "end:1", "update:2", "draw:2", "end:2"}));
}

TEST_F(RoutineTest, StoppingDestroysFramesAndNothingResumes) {
    Owner().StartCoroutine(CountFrames(trace, "a", 10));
    RoutineHandle b = Owner().StartCoroutine(CountFrames(trace, "b", 10));
    Step();
    Owner().StopCoroutine(b);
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
    trace.clear();
    Step(3);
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
    EXPECT_EQ(trace, (Strings{"ok:0", "raiser:destroyed", "ok:1", "ok:2", "ok:done", "ok:destroyed"}));
}

struct Flag : WaitCondition {
    bool done = false;
    std::uint64_t order = 0;
    bool IsDone() const override { return done; }
    std::uint64_t CompletionOrder() const override { return order; }
};

Routine WaitFor(const Flag& flag, Strings& trace, std::string name) {
    co_await ConditionAwaiter(flag);
    trace.push_back(name + ":" + std::to_string(Time::FrameCount()));
}

TEST_F(RoutineTest, FinishedConditionsResumeInCompletionOrderInTheFrameTheyFinish) {
    Flag first, second;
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

}  // namespace
}  // namespace bs::test
