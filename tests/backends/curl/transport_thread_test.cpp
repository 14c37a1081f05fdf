// The transport's own thread: transfers move while no frame polls them, the main thread
// sees a request change only when Advance hands it over, and cancelling or destroying
// the transport leaves nothing that still calls a sink or holds a request.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "tests/backends/curl/transport_fixture.h"
#include "tests/support/bytes/random_bytes.h"

namespace bs::test {
namespace {

using std::chrono::milliseconds;

// Counts what the transport's thread gives it; `sealed` marks the moment after which any
// call is a fault.
class RecordingSink : public BodySink {
public:
    // A new start discards what came before, so Size and Received describe only the bytes since
    // the latest Restart.
    void Restart(std::uint64_t announcedBytes) override {
        // Counted before the lock is taken, so a late call is noted even while Received holds the
        // mutex.
        Record();
        std::lock_guard lock(mutex_);
        bytes_.clear();
        size_.store(0);
        announced_.store(announcedBytes);
    }
    bool Consume(ByteView bytes) override {
        Record();
        std::lock_guard lock(mutex_);
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        // Mirrors the length in an atomic, so a test can poll Size without competing for the mutex
        // while bytes arrive.
        size_.store(bytes_.size());
        return true;
    }

    std::size_t Size() const { return size_.load(); }
    std::uint64_t Announced() const { return announced_.load(); }
    // Returns a copy made under the lock, so the caller's bytes can't change while it compares
    // them.
    Bytes Received() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // Call this only once the transport has promised silence. Earlier calls are never counted;
    // later ones are, through Record.
    void Seal() { sealed_.store(true); }
    int CallsAfterSeal() const { return callsAfterSeal_.load(); }

private:
    void Record() {
        if (sealed_.load()) ++callsAfterSeal_;
    }

    // Mutable because Received is const and still has to lock.
    mutable std::mutex mutex_;
    Bytes bytes_;
    std::atomic<std::size_t> size_{0};
    std::atomic<std::uint64_t> announced_{0};
    std::atomic<bool> sealed_{false};
    std::atomic<int> callsAfterSeal_{0};
};

// Only prepares the request; the caller starts it. The test keeps its own reference to the sink to
// watch it from outside.
std::shared_ptr<RequestState> Streaming(std::string url, const std::shared_ptr<RecordingSink>& sink) {
    auto state = std::make_shared<RequestState>();
    state->url = std::move(url);
    state->sink = sink;
    return state;
}

TEST_F(TransportTest, ATransferFinishesItsBytesWhileNoFrameAdvancesItAndAdvanceHandsItOver) {
    // 8388613 bytes: the odd 5 leaves a last piece that doesn't fill a round-sized buffer.
    const Bytes payload = RandomBytes(8 * 1024 * 1024 + 5, 3);
    server.WriteFile("HotUpdate/big.bytes", payload);
    auto sink = std::make_shared<RecordingSink>();
    auto state = Streaming(server.BaseUrl() + "HotUpdate/big.bytes", sink);
    transport.Start(state);

    // WaitUntil runs no Turn, so these bytes can only have been moved by the transport's own
    // thread.
    ASSERT_TRUE(WaitUntil([&] { return sink->Size() == payload.size(); })) << sink->Size();
    // The thread keeps its outcome to itself until a frame takes it.
    EXPECT_EQ(state->result, RequestResult::InProgress);
    EXPECT_TRUE(state->body.empty());
    // Zero stands for not completed yet; the order is given out at the handover.
    EXPECT_EQ(state->completionOrder, 0u);
    // Still busy with every byte received, because a request counts as in flight until Advance has
    // handed it over.
    EXPECT_TRUE(transport.Busy());

    ASSERT_TRUE(StepUntil([&] { return state->IsDone(); }, [&] { Turn(); }));
    EXPECT_EQ(state->result, RequestResult::Success) << state->error;
    // Streaming doesn't replace the body here: the same bytes reach the sink and the finished
    // state.
    EXPECT_EQ(state->body, payload);
    EXPECT_EQ(state->receivedBytes, payload.size());
    EXPECT_EQ(sink->Received(), payload);
    // The sink plans its memory by the length the answer announced.
    EXPECT_EQ(sink->Announced(), payload.size());
    EXPECT_FALSE(transport.Busy());
}

// Holds its transfer once it has a megabyte, until the test lets it go on.
class HoldingSink : public RecordingSink {
public:
    // Returning false pauses the transfer and keeps resume for later. The test of released_ and
    // the store of resume_ share one lock with Release, so a release can't slip in between and
    // leave the transfer paused for good. With 1048576 bytes or more received it holds, unless
    // already released.
    bool HasRoom(const std::function<void()>& resume) override {
        std::lock_guard lock(holdMutex_);
        if (released_ || Size() < (1 << 20)) return true;
        resume_ = resume;
        return false;
    }
    bool Holding() {
        std::lock_guard lock(holdMutex_);
        return static_cast<bool>(resume_);
    }
    // From another thread, as a worker would.
    void Release() {
        std::function<void()> resume;
        {
            std::lock_guard lock(holdMutex_);
            released_ = true;
            // Swapping in null means a second Release has nothing to call, and Holding turns
            // false.
            resume = std::exchange(resume_, nullptr);
        }
        // Called outside the lock, since resuming may lead back into HasRoom, which takes the same
        // mutex. The join makes Release return only after resume has run.
        std::thread([resume] {
            if (resume) resume();
        }).join();
    }

private:
    std::mutex holdMutex_;
    // Guarded by holdMutex_ together with resume_. Once true it stays true, so the sink never
    // holds again.
    bool released_ = false;
    std::function<void()> resume_;
};

TEST_F(TransportTest, ASinkHoldsItsTransferUntilItResumesItAndGetsEveryByteOnce) {
    const Bytes payload = RandomBytes(6 * 1024 * 1024 + 11, 8);
    server.WriteFile("HotUpdate/held.bytes", payload);
    auto sink = std::make_shared<HoldingSink>();
    auto state = std::make_shared<RequestState>();
    state->url = server.BaseUrl() + "HotUpdate/held.bytes";
    state->sink = sink;
    transport.Start(state);
    // No frame runs here: the hold is reached on the transport's thread alone.
    ASSERT_TRUE(WaitUntil([&] { return sink->Holding(); }));
    // At least 1 MiB of a payload just over 6 MiB, so most of the body is still to come when the
    // hold starts.
    const std::size_t held = sink->Size();
    EXPECT_LT(held, payload.size());
    // Held: frames go on, nothing more arrives and the request does not finish.
    StepFor(milliseconds(100), [&] { Turn(); });
    EXPECT_EQ(sink->Size(), held);
    EXPECT_EQ(state->result, RequestResult::InProgress);

    sink->Release();
    ASSERT_TRUE(StepUntil([&] { return state->IsDone(); }, [&] { Turn(); }));
    EXPECT_EQ(state->result, RequestResult::Success) << state->error;
    // Equality with the payload shows that the pause neither lost the piece at its edge nor
    // delivered it twice.
    EXPECT_EQ(sink->Received(), payload);
    EXPECT_EQ(state->body, payload);
}

TEST_F(TransportTest, AHeldTransferCancelledOrOutlivedByItsTransportLetsGoAndItsResumeDoesNothing) {
    const Bytes payload = RandomBytes(4 * 1024 * 1024, 6);
    server.WriteFile("HotUpdate/held.bytes", payload);
    // The first round cancels while the transport lives on; the second destroys the transport with
    // the transfer still held.
    for (const bool cancel : {true, false}) {
        auto sink = std::make_shared<HoldingSink>();
        auto state = std::make_shared<RequestState>();
        state->url = server.BaseUrl() + "HotUpdate/held.bytes";
        state->sink = sink;
        {
            // Scoped so that its destructor has finished before the checks after the block.
            CurlTransport local;
            local.Start(state);
            ASSERT_TRUE(WaitUntil([&] { return sink->Holding(); }));
            if (cancel) {
                local.Cancel(*state);
                EXPECT_FALSE(local.Busy());
                // One reference left means only the test's own. It is waited for because the
                // thread may drop its reference shortly after Cancel returns.
                EXPECT_TRUE(WaitUntil([&] { return state.use_count() == 1; })) << "the thread still holds the request";
                // Sealed before the release, so any sink call that resume sets off is counted.
                sink->Seal();
                sink->Release();
                // Frames go on for a while, giving a wrongly revived transfer time to show itself.
                StepFor(milliseconds(50), [&] { local.Advance(); });
            }
        }
        sink->Seal();
        // In the second round the stored resume runs after its transport is gone and must do
        // nothing. In the first it was already taken, so this releases nothing.
        sink->Release();
        EXPECT_EQ(sink->CallsAfterSeal(), 0);
        EXPECT_EQ(state->result, RequestResult::InProgress);
        EXPECT_EQ(state.use_count(), 1);
    }
}

TEST_F(TransportTest, ASetupFailureIsHandedOverByALaterAdvanceNeverInsideStart) {
    // The request can't be set up, yet it takes the ordinary route: in progress after Start, and
    // completed by a later Advance. A caller therefore never sees its request finish inside Start.
    auto state = Start("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x");
    EXPECT_EQ(state->result, RequestResult::InProgress);
    EXPECT_TRUE(transport.Busy());
    ASSERT_TRUE(AdvanceUntilIdle());
    EXPECT_EQ(state->result, RequestResult::ConnectionError);
    EXPECT_FALSE(state->error.empty());
}

// Finished on the thread long before any frame: one Advance hands them over in the
// order they finished.
TEST_F(TransportTest, TransfersFinishedBetweenFramesAreHandedOverInTheOrderTheyFinished) {
    // Each name is also its file's content, so the wait below knows the sizes: 4, 6 and 4 bytes.
    const char* names[] = {"slow", "middle", "fast"};
    for (auto name : names) server.WriteFile(name, std::string_view(name));
    // With 300, 150 and 0 ms the requests finish in the reverse of the order they were started, so
    // start order can't pass for finishing order.
    server.Delay("/slow", milliseconds(300));
    server.Delay("/middle", milliseconds(150));
    std::vector<std::shared_ptr<RecordingSink>> sinks;
    std::vector<std::shared_ptr<RequestState>> states;
    for (auto name : names) {
        sinks.push_back(std::make_shared<RecordingSink>());
        states.push_back(Streaming(server.BaseUrl() + name, sinks.back()));
        transport.Start(states.back());
    }
    // Waits without a Turn, so the finished transfers pile up on the thread.
    ASSERT_TRUE(WaitUntil([&] {
        for (std::size_t i = 0; i < sinks.size(); ++i)
            if (sinks[i]->Size() != std::string_view(names[i]).size()) return false;
        return true;
    }));
    ASSERT_TRUE(AdvanceUntilIdle());
    const auto& slow = states[0];
    const auto& middle = states[1];
    const auto& fast = states[2];
    for (const auto& s : states) ASSERT_EQ(s->result, RequestResult::Success) << s->url << ": " << s->error;
    EXPECT_LT(fast->completionOrder, middle->completionOrder);
    EXPECT_LT(middle->completionOrder, slow->completionOrder);
    // Slow is left out: its last byte reaching the sink doesn't prove that its end was already
    // queued for the same frame.
    EXPECT_EQ(fast->frameCompleted, middle->frameCompleted) << "both were waiting for the same frame";
}

// A transfer caught mid-body on the thread: once Cancel returns its sink is never called
// again, the request never completes, and the transport lets go of it.
TEST_F(TransportTest, ACancelMidBodyStopsTheSinkAtOnceAndTheTransportLetsGoOfTheRequest) {
    server.WriteFile("HotUpdate/slow.bytes", RandomBytes(64 * 1024, 5));
    // Trickled so that the cancel lands in the middle of the body and not after its end.
    server.Trickle("/HotUpdate/slow.bytes", milliseconds(2));
    auto sink = std::make_shared<RecordingSink>();
    auto state = Streaming(server.BaseUrl() + "HotUpdate/slow.bytes", sink);
    {
        CurlTransport local;
        local.Start(state);
        // A few bytes prove that the thread is already feeding this sink.
        ASSERT_TRUE(WaitUntil([&] { return sink->Size() >= 3; }));
        local.Cancel(*state);
        // Sealed with no wait after Cancel, so even a call already under way on the thread must
        // have ended before Cancel returned.
        sink->Seal();
        EXPECT_FALSE(local.Busy());
        StepFor(milliseconds(100), [&] { local.Advance(); });
        EXPECT_EQ(state->result, RequestResult::InProgress);
        EXPECT_EQ(state->completionOrder, 0u);
        // Checked while the transport is alive: the cancel itself must free the request, not the
        // destructor.
        EXPECT_TRUE(WaitUntil([&] { return state.use_count() == 1; })) << "the thread still holds the request";
    }
    EXPECT_EQ(sink->CallsAfterSeal(), 0);
    EXPECT_EQ(state->result, RequestResult::InProgress);
}

TEST_F(TransportTest, DestroyingTheTransportMidTransferCallsNoSinkAfterwardsAndHoldsNoRequest) {
    const Bytes large = RandomBytes(16 * 1024 * 1024, 9);
    server.WriteFile("HotUpdate/large.bytes", large);
    server.WriteFile("HotUpdate/trickle.bytes", RandomBytes(4096, 1));
    server.WriteFile("HotUpdate/stall.bytes", RandomBytes(4096, 2));
    server.Trickle("/HotUpdate/trickle.bytes", milliseconds(1));
    server.Stall("/HotUpdate/stall.bytes");
    std::vector<std::shared_ptr<RecordingSink>> sinks;
    std::vector<std::shared_ptr<RequestState>> states;
    {
        CurlTransport local;
        // Twelve transfers in three states: fast, slow and stalled. Indexes 0 and 1 are the first
        // large and trickle ones, which the wait below watches.
        for (int i = 0; i < 4; ++i) {
            for (auto name : {"large", "trickle", "stall"}) {
                sinks.push_back(std::make_shared<RecordingSink>());
                states.push_back(Streaming(server.BaseUrl() + "HotUpdate/" + name + ".bytes", sinks.back()));
                local.Start(states.back());
            }
        }
        // Destroyed while the bodies are moving.
        ASSERT_TRUE(WaitUntil([&] { return sinks[0]->Size() > 0 && sinks[1]->Size() > 0; }));
    }
    // The destructor has returned, so from here any sink call is a fault.
    for (auto& sink : sinks) sink->Seal();
    // The turn does nothing; it only lets time pass for a straggling call to appear.
    StepFor(milliseconds(50), [] {});
    for (std::size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(sinks[i]->CallsAfterSeal(), 0) << states[i]->url;
        EXPECT_EQ(states[i]->result, RequestResult::InProgress) << states[i]->url;
        // Only the test's own reference may remain, for stalled transfers as much as for moving
        // ones.
        EXPECT_EQ(states[i].use_count(), 1) << states[i]->url;
    }
}

}  // namespace
}  // namespace bs::test
