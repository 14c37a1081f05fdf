/*
 * Drives url requests from coroutines inside a running engine and checks when they resume, what
 * they report and when they let go. The fixture registers a curl transport as the engine's web
 * service, so a request made by a test reaches a loopback server through it. Stepping the engine
 * advances the transport, which completes the request and lets the waiting routine go on. The
 * states recorded at each start outlive their handles, so tests can still inspect a request after
 * its release.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "backends/curl/curl_transport.h"
#include "platform/application.h"
#include "platform/engine.h"
#include "platform/url_request.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

// Requests through the engine: the player loop advances the transport each frame.
class UrlRequestTest : public EngineFixture {
protected:
    // The transport reads frame numbers from the engine's clock, so frameStarted and
    // frameCompleted can be compared with Time::FrameCount in a routine. It has to be registered
    // before a test calls UrlRequest::Get, which fails without the service.
    UrlRequestTest() {
        transport = std::make_shared<CurlTransport>([] { return Time::FrameCount(); });
        // Runs once per request actually started, so the length of started also counts the sends
        // that reached the transport.
        transport->OnStarted([this](const std::shared_ptr<const RequestState>& s) { started.push_back(s); });
        ProvideService<WebTransport>(transport);
    }
    // Closing the client's connections first lets the server stop without waiting out
    // its keep-alive.
    ~UrlRequestTest() override {
        // Both the service's reference and the fixture's own must go for the transport to be
        // destroyed. The server is a member, so it stops only after this body has run.
        ProvideService<WebTransport>(nullptr);
        transport.reset();
    }

    // Each step is a whole engine frame, so routines run as well as the transport.
    bool StepUntilIdle() {
        return StepUntil([&] { return !transport->Busy(); });
    }

    // Created on first use and then reused, so every routine of a test has the same owner and
    // StopAllCoroutines reaches them all.
    Component& Owner() {
        if (!owner_) owner_ = &GameObject::Create("Loader").AddComponent<Component>();
        return *owner_;
    }

    ContentServer server;
    std::shared_ptr<CurlTransport> transport;
    // Keeps every started state alive in start order. Indexes follow the order of the sends, not
    // of completion.
    std::vector<std::shared_ptr<const RequestState>> started;
    Strings trace;

private:
    Component* owner_ = nullptr;
};

struct Outcome {
    std::string text;
    RequestResult result = RequestResult::InProgress;
    long code = 0;
    std::string error;
    // Stays -1 when the routine never resumed, which no real frame number can be mistaken for.
    std::int64_t resumedInFrame = -1;
};

// The url is taken by value, so the coroutine keeps its own copy across the wait. The outcome is a
// reference and must outlive the routine. The request lives in the coroutine's frame, so
// destroying a stopped routine also releases it.
Routine Download(std::string url, Outcome& outcome) {
    auto request = UrlRequest::Get(url);
    co_await request.Send();
    // Read straight after the wait, so it names the frame in which the routine resumed.
    outcome.resumedInFrame = Time::FrameCount();
    outcome.result = request.Result();
    outcome.code = request.ResponseCode();
    outcome.error = request.Error();
    outcome.text = request.Text();
}

TEST_F(UrlRequestTest, RoutineResumesInTheFrameItsRequestCompleted) {
    server.WriteFile("GameConf/hotUpdateConf_1.0.json", std::string_view(R"({"version":"1.1"})"));
    Outcome found, missing;
    // The base URL already ends in a slash, so this path starts with two. The request log check at
    // the end expects it to arrive unchanged, and the file is still found.
    Owner().StartCoroutine(Download(server.BaseUrl() + "/GameConf/hotUpdateConf_1.0.json", found));
    Owner().StartCoroutine(Download(server.BaseUrl() + "HotUpdate/dll_1.1.json", missing));
    ASSERT_EQ(started.size(), 2u);  // sent inside StartCoroutine, before its first wait
    EXPECT_EQ(started[0]->frameStarted, 0);
    ASSERT_TRUE(StepUntilIdle());
    // One more frame for anything left to run. It can't hide a late resume, since the frame
    // numbers below would then differ.
    Step();

    EXPECT_EQ(found.result, RequestResult::Success);
    EXPECT_EQ(found.text, R"({"version":"1.1"})");
    EXPECT_EQ(found.resumedInFrame, started[0]->frameCompleted);
    EXPECT_EQ(missing.result, RequestResult::ProtocolError);
    EXPECT_EQ(missing.code, 404);
    EXPECT_EQ(missing.error, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(missing.resumedInFrame, started[1]->frameCompleted);
    // Both routines ran to their end, the failed request included: a 404 resumes its routine like
    // a success.
    EXPECT_FALSE(Owner().HasRoutines());
    EXPECT_THAT(server.RequestLog(), ::testing::Contains("//GameConf/hotUpdateConf_1.0.json"));
}

// The player loop hands a finished transfer over while it waits for the next frame: a
// chain of requests that depend on each other does not wait for a frame at each step.
TEST_F(UrlRequestTest, DependentRequestsGoOnWithoutWaitingForTheNextFrame) {
    for (auto name : {"a", "b", "c"}) server.WriteFile(name, std::string_view(name));
    // A second a frame: far longer than three loopback requests take.
    Application::SetTargetFrameRate(1);
    std::vector<std::int64_t> resumedIn;
    std::string bodies;
    bool finished = false;
    // The captures live in the lambda object and not in the coroutine's frame, so chain has to
    // stay alive until the routine has finished. A temporary lambda called in place would leave
    // them dangling.
    auto chain = [&]() -> Routine {
        for (auto name : {"a", "b", "c"}) {
            auto request = UrlRequest::Get(server.BaseUrl() + name);
            co_await request.Send();
            resumedIn.push_back(Time::FrameCount());
            bodies += request.Text();
        }
        finished = true;
    };
    Owner().StartCoroutine(chain());
    // Uses the player loop itself instead of single steps, because the wait between frames is what
    // is tested. It ends as soon as the chain is finished.
    engine->Run(-1, [&] { return finished; });

    EXPECT_EQ(bodies, "abc");
    ASSERT_EQ(resumedIn.size(), 3u);
    // A chain that waited a frame at each step would give numbers such as 0, 1, 2 instead of one
    // number three times.
    EXPECT_THAT(resumedIn, ::testing::Each(resumedIn.front())) << "each step went on in the frame its request finished";
}

TEST_F(UrlRequestTest, RoutinesResumeInCompletionOrder) {
    for (auto name : {"slow", "fast"}) server.WriteFile(name, std::string_view(name));
    // The first request started becomes the last to finish, so resuming in start order would fail
    // the trace.
    server.Delay("/slow", std::chrono::milliseconds(300));
    // Name and url are copied into the coroutine, since the temporaries passed below are gone
    // before it resumes.
    auto record = [this](std::string name, std::string url) -> Routine {
        auto request = UrlRequest::Get(std::move(url));
        co_await request.Send();
        trace.push_back(name + ":" + request.Text());
    };
    Owner().StartCoroutine(record("first", server.BaseUrl() + "slow"));
    Owner().StartCoroutine(record("second", server.BaseUrl() + "fast"));
    ASSERT_TRUE(StepUntilIdle());
    Step();
    EXPECT_EQ(trace, (Strings{"second:fast", "first:slow"}));
}

TEST_F(UrlRequestTest, StoppingTheRoutineReleasesTheRequestAndNothingResumes) {
    server.WriteFile("slow", std::string_view("late"));
    server.Delay("/slow", std::chrono::milliseconds(100));
    Outcome outcome;
    Owner().StartCoroutine(Download(server.BaseUrl() + "slow", outcome));
    // Waits until the server has logged the request, so the stop hits one that is really in
    // flight.
    ASSERT_TRUE(StepUntil([&] { return !server.RequestLog().empty(); }));
    Owner().StopAllCoroutines();
    // No frame runs between the stop and this check: the release must take effect at once.
    EXPECT_FALSE(transport->Busy());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0]->released);
    // Past the server's delay: the answer would have arrived by now.
    StepFor(std::chrono::milliseconds(200));
    EXPECT_EQ(outcome.resumedInFrame, -1);
    EXPECT_EQ(started[0]->result, RequestResult::InProgress);
}

TEST_F(UrlRequestTest, ReleasedWhileInFlightNeverCompletes) {
    server.WriteFile("slow", std::string_view("late"));
    server.Delay("/slow", std::chrono::milliseconds(50));
    server.WriteFile("after", std::string_view("x"));
    // Due 100 ms later than slow, so when this one completes, an answer for the released request
    // would have had time to arrive.
    server.Delay("/after", std::chrono::milliseconds(150));
    auto request = UrlRequest::Get(server.BaseUrl() + "slow");
    request.Send();
    // Lets one frame pass with the request in flight before it is released.
    Step();
    request.Release();
    EXPECT_FALSE(request.Valid());
    EXPECT_FALSE(transport->Busy());

    auto after = UrlRequest::Get(server.BaseUrl() + "after");
    after.Send();
    ASSERT_TRUE(StepUntilIdle());
    EXPECT_EQ(after.Result(), RequestResult::Success);
    EXPECT_EQ(started[0]->result, RequestResult::InProgress);
}

TEST_F(UrlRequestTest, SendStartsOnceAndAnswersAtOnceWhenDone) {
    server.WriteFile("a", std::string_view("A"));
    auto request = UrlRequest::Get(server.BaseUrl() + "a");
    EXPECT_FALSE(request.IsDone());
    EXPECT_EQ(request.Result(), RequestResult::InProgress);
    // False means that co_await would suspend, as the request is still running.
    EXPECT_FALSE(request.Send().await_ready());
    request.Send();
    ASSERT_TRUE(StepUntilIdle());
    // True means that co_await goes straight on, without waiting for a frame.
    EXPECT_TRUE(request.Send().await_ready());
    // Send was called three times: at the start, while in flight and after completion. Only the
    // first started anything.
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(server.RequestLog().size(), 1u);
    EXPECT_EQ(request.Url(), server.BaseUrl() + "a");
    EXPECT_EQ(request.Data(), (Bytes{'A'}));
}

TEST_F(UrlRequestTest, ReleasedOrEmptyHandleRaisesNullReference) {
    server.WriteFile("a", std::string_view("A"));
    UrlRequest empty;
    // Released before it was ever sent, so there is no transfer to cancel.
    auto released = UrlRequest::Get(server.BaseUrl() + "a");
    released.Release();
    released.Release();  // twice is harmless
    // A handle that never had a request and one that gave it up must behave alike.
    for (UrlRequest* handle : {&empty, &released}) {
        EXPECT_FALSE(handle->Valid());
        EXPECT_THROW(handle->Send(), NullReferenceError);
        EXPECT_THROW(handle->Result(), NullReferenceError);
        EXPECT_THROW(handle->Text(), NullReferenceError);
        EXPECT_THROW(handle->Error(), NullReferenceError);
        EXPECT_THROW(handle->Data(), NullReferenceError);
    }
}

TEST_F(UrlRequestTest, MoveAssignmentReleasesTheRequestItReplaces) {
    server.WriteFile("slow", std::string_view("late"));
    server.Delay("/slow", std::chrono::milliseconds(50));
    server.WriteFile("a", std::string_view("A"));
    auto request = UrlRequest::Get(server.BaseUrl() + "slow");
    request.Send();
    // The old request is still in flight here. The assignment has to release it, or nothing would
    // hold a handle to cancel it with.
    request = UrlRequest::Get(server.BaseUrl() + "a");
    EXPECT_TRUE(started[0]->released);
    // The replacement hasn't been sent yet, so an idle transport shows that the old transfer was
    // dropped.
    EXPECT_FALSE(transport->Busy());
    request.Send();
    ASSERT_TRUE(StepUntilIdle());
    EXPECT_EQ(request.Text(), "A");
}

TEST_F(UrlRequestTest, HandleOutlivingTheTransportOnlyForgets) {
    auto request = UrlRequest::Get(server.BaseUrl() + "a");
    request.Send();
    ProvideService<WebTransport>(nullptr);
    // Destroys the transport while the handle still has a request in flight. The fixture's
    // destructor clears both references again, which does nothing the second time.
    transport.reset();
    // There is no transport left to cancel with, so the release must only drop the handle's own
    // state.
    request.Release();
    EXPECT_FALSE(request.Valid());
}

// A body that stayed in the partial file belongs to whoever takes it; a handle released
// without taking it removes the file, as it drops a body held in memory.
TEST_F(UrlRequestTest, AStreamedBodyLeftInItsFileIsRemovedUnlessTaken) {
    // Accepts every byte and keeps none; it is there only to make this a streamed request.
    struct NullSink : BodySink {
        void Restart(std::uint64_t) override {}
        bool Consume(ByteView) override { return true; }
    };
    server.WriteFile("file.bytes", std::string(100000, 'x'));
    TempDir folder;
    for (bool take : {false, true}) {
        const auto partial = folder.Path() / (take ? "taken.part" : "left.part");
        auto request = UrlRequest::Get(server.BaseUrl() + "file.bytes");
        // The partial file and the sink are both set before Send, so the transfer starts with them
        // in place.
        request.ResumeInto(partial.string());
        request.StreamTo(std::make_shared<NullSink>());
        request.Send();
        ASSERT_TRUE(StepUntil([&] { return request.IsDone(); }));
        // Makes sure the body really stayed in the file; otherwise the last check would say
        // nothing about who removes it.
        ASSERT_TRUE(request.BodyInFile());
        ASSERT_TRUE(std::filesystem::exists(partial));
        if (take) {
            // Taking the path passes the file to the caller, so the Release that follows must
            // leave it alone.
            EXPECT_EQ(request.TakeBodyFile(), partial.string());
        }
        request.Release();
        // The file exists exactly when it was taken: gone in the first round, kept in the second.
        EXPECT_EQ(std::filesystem::exists(partial), take) << partial;
    }
}

// Whoever keeps a request's state after its release (a recorder of the run's requests
// keeps every one) does not keep what its body was streamed into: a file's sink holds
// its unpacking's state.
TEST_F(UrlRequestTest, AReleasedRequestLetsGoOfItsSinkThoughItsStateIsKept) {
    struct NullSink : BodySink {
        void Restart(std::uint64_t) override {}
        bool Consume(ByteView) override { return true; }
    };
    server.WriteFile("file.bytes", std::string(100000, 'x'));
    auto sink = std::make_shared<NullSink>();
    // A weak pointer watches the sink without keeping it alive.
    const std::weak_ptr<NullSink> watched = sink;
    auto request = UrlRequest::Get(server.BaseUrl() + "file.bytes");
    // Moved in, so the test holds no reference of its own; a copy left here would keep the sink
    // from ever expiring.
    request.StreamTo(std::move(sink));
    request.Send();
    ASSERT_TRUE(StepUntil([&] { return request.IsDone(); }));
    request.Release();
    ASSERT_EQ(started.size(), 1u);
    // Stepped for and not checked at once, which allows another holder a moment to drop its
    // reference.
    EXPECT_TRUE(StepUntil([&] { return watched.expired(); }));
    // The recorded state is still readable, so the sink went although the state stayed.
    EXPECT_TRUE(started[0]->released);
}

// A plain test on a bare engine, because the fixture would provide the transport. The error comes
// from Get, before anything is sent, so the address is never contacted.
TEST(UrlRequestWithoutTransportTest, GetRaisesNamingTheMissingService) {
    Engine engine;
    EXPECT_THROW(UrlRequest::Get("http://127.0.0.1:1/x"), Error);
}

}  // namespace
}  // namespace bs::test
