/*
 * Runs a transport against a local content server and checks how each transfer ends: its result
 * class, response code, error text, body and place in the completion order. Start hands over one
 * request and the test then turns frames with AdvanceUntilIdle or Turn, while Fetch brings one
 * request to its end in a single call. Faults and delays are set on the server before the request
 * they are meant for. BaseUrl ends in a slash, so paths are appended without one, while the
 * server's faults and delays are keyed by the request path with its leading slash.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "tests/backends/curl/transport_fixture.h"
#include "tests/support/content_server/refusing_port.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/bytes/random_bytes.h"

namespace bs::test {
namespace {

TEST_F(TransportTest, SuccessCarriesTheWholeBodyAndTheFramesItRan) {
    // The odd 17 bytes keep the length off any round block size, so a lost or repeated tail would
    // show in the comparison.
    const Bytes payload = RandomBytes(3 * 1024 * 1024 + 17, 7);
    server.WriteFile("HotUpdate/big.bytes", payload);
    server.WriteFile("GameConf/conf.json", std::string_view(R"({"version":"1.1"})"));
    std::vector<std::string> started;
    transport.OnStarted([&](const std::shared_ptr<const RequestState>& s) { started.push_back(s->url); });

    // Set before Start so the started frame is a known number. Completion must then carry a later
    // one: a request may not complete inside Start, even when the answer is quick.
    frame = 5;
    auto big = Start(server.BaseUrl() + "HotUpdate/big.bytes");
    auto text = Start(server.BaseUrl() + "GameConf/conf.json");
    EXPECT_EQ(big->frameStarted, 5);
    EXPECT_TRUE(transport.Busy());
    ASSERT_TRUE(AdvanceUntilIdle());

    EXPECT_EQ(big->result, RequestResult::Success);
    EXPECT_EQ(big->responseCode, 200);
    EXPECT_EQ(big->error, "");
    EXPECT_EQ(big->body, payload);
    EXPECT_GT(big->frameCompleted, 5);
    EXPECT_EQ(std::string(text->body.begin(), text->body.end()), R"({"version":"1.1"})");
    // The callback runs once for each request, in the order of the Start calls, whichever transfer
    // ends first.
    EXPECT_EQ(started, (std::vector<std::string>{big->url, text->url}));
}

// One server answer and what the transport must make of it. The status line is compared whole, so
// the error text is exactly what the server sent, with no prefix of the transport's own.
struct StatusCase {
    std::string path;
    int injected;  // 0: the file is simply missing
    long code;
    std::string statusLine;
};

class StatusTest : public TransportTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, ErrorStatusIsAProtocolErrorNamedByItsStatusLine) {
    const auto& c = GetParam();
    // The file exists in every case, so an error for present.bytes can only come from the injected
    // status.
    server.WriteFile("present.bytes", std::string_view("body"));
    if (c.injected) server.FailWith("/" + c.path, c.injected);
    auto state = Fetch(server.BaseUrl() + c.path);
    EXPECT_EQ(state->result, RequestResult::ProtocolError);
    EXPECT_EQ(state->responseCode, c.code);
    EXPECT_EQ(state->error, c.statusLine);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusTest,
                         ::testing::Values(StatusCase{"missing.bytes", 0, 404, "HTTP/1.1 404 Not Found"},
                                           StatusCase{"present.bytes", 503, 503, "HTTP/1.1 503 Service Unavailable"},
                                           StatusCase{"present.bytes", 403, 403, "HTTP/1.1 403 Forbidden"},
                                           StatusCase{"present.bytes", 408, 408, "HTTP/1.1 408 Request Timeout"},
                                           StatusCase{"present.bytes", 500, 500,
                                                      "HTTP/1.1 500 Internal Server Error"}));

TEST_F(TransportTest, CountedFaultAnswersOnlyThatManyRequests) {
    server.WriteFile("x.bytes", std::string_view("ok"));
    // The last argument limits the fault to one answer. The first fetch must report that 503 and
    // the second finds the file; a transport that retried by itself would use up the fault and
    // turn the first fetch into a success.
    server.FailWith("/x.bytes", 503, 1);
    EXPECT_EQ(Fetch(server.BaseUrl() + "x.bytes")->result, RequestResult::ProtocolError);
    EXPECT_EQ(Fetch(server.BaseUrl() + "x.bytes")->result, RequestResult::Success);
}

TEST_F(TransportTest, RefusedConnectionIsAConnectionErrorWithoutResponseCode) {
    RefusingPort nobody;
    auto state = Fetch("http://127.0.0.1:" + std::to_string(nobody.Port()) + "/GameConf/x.json");
    EXPECT_EQ(state->result, RequestResult::ConnectionError);
    // No HTTP answer arrived, so the code stays 0. This is how a caller tells a lost connection
    // from an error status.
    EXPECT_EQ(state->responseCode, 0);
    // Only the port is looked for, which leaves the rest of the wording free to differ between
    // curl builds.
    EXPECT_NE(state->error.find(std::to_string(nobody.Port())), std::string::npos) << state->error;
    EXPECT_TRUE(state->body.empty());
}

TEST_F(TransportTest, AddressWithUnsupportedSchemeFailsWithoutSending) {
    // The port belongs to the running server, so a refused connection cannot be what makes this
    // request fail.
    auto state = Fetch("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x");
    EXPECT_EQ(state->result, RequestResult::ConnectionError);
    EXPECT_FALSE(state->error.empty());
    EXPECT_TRUE(server.RequestLog().empty());
}

// A body cut off by a reset is lost in transport; one cut short of its announced
// length after a clean close was received but is unusable. Each class must not waver,
// so every case runs a few times.
struct BodyFaultCase {
    const char* name;
    // A pointer to the server's fault method, so that one test body can serve both kinds of broken
    // transfer.
    void (ContentServer::*inject)(std::string);
    RequestResult expected;
};

class BodyFaultTest : public TransportTest, public ::testing::WithParamInterface<BodyFaultCase> {};

TEST_P(BodyFaultTest, BrokenBodyIsNeverSuccessAndAlwaysTheSameClass) {
    server.WriteFile("HotUpdate/a.bytes", RandomBytes(256 * 1024, 7));
    (server.*GetParam().inject)("/HotUpdate/a.bytes");
    // The fault is set once and has no count, so it meets all five fetches.
    for (int i = 0; i < 5; ++i) {
        auto state = Fetch(server.BaseUrl() + "HotUpdate/a.bytes");
        // Names are compared instead of enum values so that a failure prints the two classes
        // readably.
        EXPECT_EQ(RequestResultName(state->result), RequestResultName(GetParam().expected)) << state->error;
        EXPECT_FALSE(state->error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BodyFaultTest,
    ::testing::Values(BodyFaultCase{"Reset", &ContentServer::ResetMidBody, RequestResult::ConnectionError},
                      BodyFaultCase{"Truncate", &ContentServer::TruncateBody, RequestResult::DataProcessingError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, RequestPathKeepsTheDoubleSlashOfTheBase) {
    server.WriteFile("GameConf/hotUpdateConf_1.0.json", std::string_view("{}"));
    auto state = Fetch(server.BaseUrl() + "/GameConf/hotUpdateConf_1.0.json");
    EXPECT_EQ(state->result, RequestResult::Success) << state->error;
    // The base ends in a slash and the path starts with one, so the request must carry both.
    // Merging them would ask for another address than the caller gave.
    EXPECT_EQ(server.RequestLog(), (std::vector<std::string>{"//GameConf/hotUpdateConf_1.0.json"}));

    // The fault is keyed by the double-slash path. The first fetch below meets it, while the
    // single-slash address passes by it and still finds the same file.
    server.FailWith("//GameConf/hotUpdateConf_1.0.json", 404);
    EXPECT_EQ(Fetch(server.BaseUrl() + "/GameConf/hotUpdateConf_1.0.json")->responseCode, 404);
    EXPECT_EQ(Fetch(server.BaseUrl() + "GameConf/hotUpdateConf_1.0.json")->result, RequestResult::Success);
}

TEST_F(TransportTest, RequestsCompleteInTheOrderTheyFinish) {
    for (auto name : {"slow", "middle", "fast"}) server.WriteFile(name, std::string_view(name));
    // The delays run against the start order: slow waits 400 ms, middle 200 ms and fast not at
    // all. Numbering by start would give the reverse of what is expected below.
    server.Delay("/slow", std::chrono::milliseconds(400));
    server.Delay("/middle", std::chrono::milliseconds(200));
    auto slow = Start(server.BaseUrl() + "slow");
    auto middle = Start(server.BaseUrl() + "middle");
    auto fast = Start(server.BaseUrl() + "fast");
    ASSERT_TRUE(AdvanceUntilIdle());
    for (auto& s : {slow, middle, fast}) ASSERT_EQ(s->result, RequestResult::Success) << s->url;
    EXPECT_LT(fast->completionOrder, middle->completionOrder);
    EXPECT_LT(middle->completionOrder, slow->completionOrder);
    // 0 is the mark of a request that has not completed, so real numbers start above it.
    EXPECT_GT(fast->completionOrder, 0u);
    // Two transfers may be handed over in one frame, so the frames may be equal while the
    // completion orders still differ.
    EXPECT_LE(fast->frameCompleted, middle->frameCompleted);
}

TEST_F(TransportTest, ManyRequestsAtOnceShareAFewConnectionsToTheHost) {
    std::vector<std::shared_ptr<RequestState>> states;
    for (int i = 0; i < 24; ++i) {
        const std::string path = "HotUpdate/file" + std::to_string(i) + ".bytes";
        server.WriteFile(path, std::string_view("payload"));
        // The short delay keeps each connection occupied long enough for the requests to overlap.
        // With six connections, 24 requests make about four rounds of 20 ms; one after another
        // they would need 480 ms.
        server.Delay("/" + path, std::chrono::milliseconds(20));
        states.push_back(Start(server.BaseUrl() + path));
    }
    ASSERT_TRUE(AdvanceUntilIdle());
    for (const auto& state : states) EXPECT_EQ(state->result, RequestResult::Success) << state->url;
    // The upper bound is the cap for one host. The lower bound catches a transport that respects
    // the cap by sending everything down a single connection.
    EXPECT_LE(server.ClientConnections(), 6u);
    EXPECT_GE(server.ClientConnections(), 2u) << "requests still run side by side";
}

// The transport holds a host's transfers past its connections in a queue of the host's
// own: more than curl may hold at once, all stalled on one host, leave another host's
// request free to go; cancelled, the stalled and the queued ones give their places back.
TEST_F(TransportTest, AHostWhoseConnectionsAllStallHoldsBackNoOtherHostAndCancelsGiveItsPlacesBack) {
    server.WriteFile("stalled.bytes", std::string_view("never sent"));
    server.Stall("/stalled.bytes");
    std::vector<std::shared_ptr<RequestState>> stalled;
    // With at most six connections to a host, 40 requests leave at least 34 waiting behind the
    // stalled ones.
    for (int i = 0; i < 40; ++i) stalled.push_back(Start(server.BaseUrl() + "stalled.bytes"));
    // A second server on its own port counts as another host and has its own connections.
    ContentServer other;
    other.WriteFile("conf.json", std::string_view("{}"));
    auto elsewhere = Start(other.BaseUrl() + "conf.json");
    // AdvanceUntilIdle would not do here: the stalled requests keep the transport busy, so the
    // wait is for this one request alone.
    ASSERT_TRUE(StepUntil([&] { return elsewhere->IsDone(); }, [&] { Turn(); }));
    EXPECT_EQ(elsewhere->result, RequestResult::Success) << elsewhere->error;
    // Shows that the stall still held when the other host's request came through.
    for (const auto& state : stalled) EXPECT_FALSE(state->IsDone()) << state->url;

    server.WriteFile("after.bytes", std::string_view("after"));
    // Both kinds are cancelled here, those on a connection and those still queued. The 12 requests
    // that follow go to the same host, so a place not given back would leave them waiting and the
    // transport busy.
    for (const auto& state : stalled) transport.Cancel(*state);
    std::vector<std::shared_ptr<RequestState>> after;
    for (int i = 0; i < 12; ++i) after.push_back(Start(server.BaseUrl() + "after.bytes"));
    ASSERT_TRUE(AdvanceUntilIdle());
    for (const auto& state : after) EXPECT_EQ(state->result, RequestResult::Success) << state->url << ": " << state->error;
}

TEST_F(TransportTest, CancelledRequestNeverCompletes) {
    server.WriteFile("slow", std::string_view("late"));
    server.Delay("/slow", std::chrono::milliseconds(100));
    auto cancelled = Start(server.BaseUrl() + "slow");
    // Waits until the server has logged the request, so the cancel meets a transfer under way and
    // not one that was still to be sent.
    ASSERT_TRUE(StepUntil([&] { return !server.RequestLog().empty(); }, [&] { Turn(); }));
    ASSERT_EQ(server.RequestLog().size(), 1u);
    transport.Cancel(*cancelled);
    // The cancelled request stops counting at once, without another frame.
    EXPECT_FALSE(transport.Busy());

    // A later request on the same transport finishes after the cancelled one would have.
    server.Delay("/after", std::chrono::milliseconds(200));
    server.WriteFile("after", std::string_view("x"));
    auto after = Fetch(server.BaseUrl() + "after");
    EXPECT_EQ(after->result, RequestResult::Success);
    // Cancelling sets no result. The state stays as it was in flight, so callers must not wait for
    // a cancelled request to be done.
    EXPECT_EQ(cancelled->result, RequestResult::InProgress);
    EXPECT_EQ(cancelled->completionOrder, 0u);
    EXPECT_TRUE(cancelled->body.empty());
}

TEST_F(TransportTest, DestroyingTheTransportWithRequestsInFlightIsSafe) {
    server.WriteFile("slow", std::string_view("late"));
    server.Delay("/slow", std::chrono::milliseconds(50));
    auto state = std::make_shared<RequestState>();
    // The request is shared with the test, so it can be read after the transport has gone. The 50
    // ms delay keeps the transfer unfinished when the scope closes, and the end of the transport
    // must not complete it.
    state->url = server.BaseUrl() + "slow";
    {
        CurlTransport local;
        local.Start(state);
        local.Advance();
    }
    EXPECT_EQ(state->result, RequestResult::InProgress);
}

// Local reads go through the same facility; names with spaces, '%', '#' and Chinese
// characters must reach the file system unchanged.
class FileReadTest : public TransportTest {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        auto path = folder.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }
    TempDir folder;
};

TEST_F(FileReadTest, ReadsFileAddressesAndPlainPaths) {
    const Bytes bytes = RandomBytes(70000, 7);
    // A URL parser would end the path at '#' and try to decode what follows '%'. These names come
    // back whole only if the address is taken literally.
    for (std::string name : {"Android/plain.bytes", "Android/带 空格 100%#1.bytes", "数据/热更新 dll.bytes"}) {
        const std::string path = Write(name, bytes);
        // The path is put after the scheme without percent-encoding, and both forms must read the
        // same file.
        for (const std::string& address : {"file://" + path, path}) {
            auto state = Fetch(address);
            EXPECT_EQ(state->result, RequestResult::Success) << address << ": " << state->error;
            EXPECT_EQ(state->error, "");
            EXPECT_EQ(state->body, bytes) << address;
        }
    }
}

TEST_F(FileReadTest, MissingFileIsAConnectionErrorWithText) {
    const std::string path = (folder.Path() / "缺少 missing.bytes").string();
    for (const std::string& address : {"file://" + path, path}) {
        auto state = Fetch(address);
        // A missing local file is classed like an unreachable host, with code 0, and not like a
        // 404, since no server answered.
        EXPECT_EQ(state->result, RequestResult::ConnectionError) << address;
        EXPECT_FALSE(state->error.empty());
        EXPECT_EQ(state->responseCode, 0);
    }
}

TEST_F(FileReadTest, EmptyFileIsASuccessWithNoBytes) {
    const std::string path = Write("empty.bytes", {});
    auto state = Fetch("file://" + path);
    // An empty body alone does not mean failure; only the result tells the two apart.
    EXPECT_EQ(state->result, RequestResult::Success) << state->error;
    EXPECT_TRUE(state->body.empty());
}

}  // namespace
}  // namespace bs::test
