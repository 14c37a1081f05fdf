// Jobs on the engine's workers: off the main thread, published in the order started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/worker.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

using namespace std::chrono_literals;

class WorkerTest : public EngineFixture {
protected:
    // A bare Component is enough, since the tests only need something to start and stop coroutines
    // on.
    Component& Owner() { return GameObject::Create("Owner").AddComponent<Component>(); }

    // Waits for the job and records its result (or the error text) in `trace`.
    Routine Await(std::string name, std::chrono::milliseconds duration) {
        // Name and duration are copied into the job because it runs on another thread,
        // independently of the routine's own variables.
        auto job = RunOnWorker([name, duration] {
            std::this_thread::sleep_for(duration);
            if (name == "bad") throw std::runtime_error("the job failed");
            return name;
        });
        // Wait stays outside the try block: it only signals the end of the job, and a failure is
        // raised by TakeResult.
        co_await job.Wait();
        try {
            trace.push_back(job.TakeResult());
        } catch (const std::exception& e) {
            trace.push_back(std::string("error: ") + e.what());
        }
    }

    std::vector<std::string> trace;
};

TEST_F(WorkerTest, JobsRunOffTheMainThreadAndResumeInTheOrderTheyStarted) {
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> ranElsewhere{false};
    Component& owner = Owner();
    owner.StartCoroutine(Await("slow", 150ms));
    owner.StartCoroutine(Await("fast", 0ms));
    auto probe = RunOnWorker([&] {
        ranElsewhere = std::this_thread::get_id() != mainThread;
        return 0;
    });
    // The probe is part of the condition because it writes to a local variable of this test, so it
    // must be finished before the flag is read and the test returns.
    ASSERT_TRUE(StepUntil([&] { return trace.size() == 2 && probe.IsDone(); }));
    EXPECT_EQ(trace, (std::vector<std::string>{"slow", "fast"})) << "the fast job waited for the one started first";
    EXPECT_TRUE(ranElsewhere);
}

TEST_F(WorkerTest, WhatAJobRaisesReachesTheRoutineThatWaits) {
    Owner().StartCoroutine(Await("bad", 0ms));
    ASSERT_TRUE(StepUntil([&] { return !trace.empty(); }));
    EXPECT_EQ(trace[0], "error: the job failed");
    // The routine caught the exception, so it must not be logged as an error as well.
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(WorkerTest, AStoppedRoutineAbandonsItsJobAndNothingResumes) {
    std::atomic<int> ran{0};
    Component& owner = Owner();
    // Enough jobs that some have not begun when the routines stop.
    for (int i = 0; i < 64; ++i)
        owner.StartCoroutine([](std::atomic<int>& counter, std::vector<std::string>& out) -> Routine {
            // The counter and the list arrive as parameters because the coroutine keeps its
            // parameters, while captures would be gone with the temporary lambda once the
            // statement ends.
            auto job = RunOnWorker([&counter] {
                std::this_thread::sleep_for(5ms);
                return ++counter;
            });
            co_await job.Wait();
            out.push_back("resumed");
        }(ran, trace));
    owner.StopAllCoroutines();
    // 64 jobs of 5 ms take about 320 ms even on a single worker, so jobs that were wrongly kept
    // would have had time to run.
    StepFor(400ms);
    EXPECT_TRUE(trace.empty());
    EXPECT_LT(ran.load(), 64) << "jobs not begun when abandoned must not run";
}

TEST_F(WorkerTest, AResultIsTakenOnceAndNotBeforeTheJobIsDone) {
    auto job = RunOnWorker([] { return std::string("once"); });
    // No engine step has run yet, so the job does not count as done here even if the worker has
    // already finished it.
    EXPECT_THROW(job.TakeResult(), Error);
    ASSERT_TRUE(StepUntil([&] { return job.IsDone(); }));
    EXPECT_EQ(job.TakeResult(), "once");
    EXPECT_THROW(job.TakeResult(), Error);
}

TEST_F(WorkerTest, TheEngineGoesWithJobsStillRunning) {
    std::atomic<bool> started{false}, finished{false};
    auto job = RunOnWorker([&] {
        started = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
        return 1;
    });
    // The job must have begun before the engine goes, since the check is about a running job, not
    // a waiting one.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    engine.reset();
    EXPECT_TRUE(finished) << "the engine waits for a running job before it goes";
    // The body ran to its end, but its result was never published on the main thread, so the job
    // does not count as done.
    EXPECT_FALSE(job.IsDone());
}

// A poster is what another thread (the transport's) keeps; it may outlive the engine.
TEST_F(WorkerTest, APosterRunsTasksFromAnyThreadUntilTheEngineGoesAndDropsThemAfter) {
    WorkerPoster post = WorkerTaskPoster();
    std::atomic<int> ran{0};
    std::atomic<bool> offMain{true};
    const auto main = std::this_thread::get_id();
    std::thread other([&] {
        for (int i = 0; i < 8; ++i)
            post([&] {
                if (std::this_thread::get_id() == main) offMain = false;
                ++ran;
            });
    });
    // Joining shows only that all eight tasks were posted, not that they ran, hence the wait that
    // follows.
    other.join();
    ASSERT_TRUE(WaitUntil([&] { return ran.load() == 8; })) << ran.load();
    EXPECT_TRUE(offMain);

    engine.reset();
    post([&] { ++ran; });
    // Gives a task that was wrongly accepted time to run and show up in the count.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ran.load(), 8) << "a task posted after the engine went must not run";
}

// Without the fixture there is no engine, and both calls must raise at once instead of returning a
// job or poster that does nothing.
TEST(WorkerWithoutEngineTest, StartingAJobRaises) {
    EXPECT_THROW(RunOnWorker([] { return 1; }), Error);
    EXPECT_THROW(WorkerTaskPoster(), Error);
}

}  // namespace
}  // namespace bs::test
