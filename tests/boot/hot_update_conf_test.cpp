// The configuration stage against a loopback content server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

// Runs the loader's boot sequence against a local HTTP server and checks how its configuration is
// requested, parsed and stored. A test writes the JSON to the server, loads the start scene and
// sends the base address, which sets the request going; it then steps frames until the loader
// halts and inspects requests, log and the loader's hotUpdateData. Tests that must act in the
// middle of a fetch delay the answer and do these steps themselves. A second fixture leaves the
// sequence unstarted and runs HttpsGetRequestString by itself.
class HotUpdateConfTest : public ShellFixture {
protected:
    // The version given here appears in the configuration's file name and is also what
    // hotUpdateData.version holds when no configuration could be read.
    HotUpdateConfTest() : ShellFixture(ShellOptions{.appVersion = "1.2.0"}) {}

    static constexpr const char* kConfPath = "GameConf/hotUpdateConf_1.2.0.json";
    // The base address ends in a slash and the loader adds another before GameConf, so the request
    // path starts with two. The server still answers it from kConfPath.
    static constexpr const char* kConfRequest = "//GameConf/hotUpdateConf_1.2.0.json";

    // The configuration requests among everything the later stages fetched.
    std::vector<std::string> ConfRequests() const {
        std::vector<std::string> found;
        for (auto& path : RequestPaths())
            if (path.find("/GameConf/") != std::string::npos) found.push_back(path);
        return found;
    }
    // Returns the first match, so it suits tests with a single configuration fetch. The throw
    // gives a readable failure when there is none.
    const RequestState& ConfRequest() const {
        for (auto& r : Requests())
            if (r->url.find("/GameConf/") != std::string::npos) return *r;
        throw Error("no configuration request was made");
    }

    // A failed ASSERT leaves just this helper, not the calling test, so the lines after a Boot
    // call still run when the loader never halts.
    void Boot() {
        LoadStartScene();
        SendPath(server.BaseUrl());
        ASSERT_TRUE(StepUntilHalted());
    }
};

TEST_F(HotUpdateConfTest, RequestsTheVersionsConfigurationWithTheDoubleSlashAndReadsIt) {
    server.WriteFile(kConfPath, R"({"version": "1.3", "hotfixDlls": ["Game.MainCode"], "hideSlider": 2})");
    Boot();
    // front() on an empty vector is undefined, so an empty list has to end the test here.
    ASSERT_FALSE(RequestPaths().empty());
    EXPECT_EQ(RequestPaths().front(), kConfRequest);
    // Later stages send requests too, hence the count over the filtered list instead of
    // RequestPaths().
    EXPECT_EQ(ConfRequests().size(), 1u);
    EXPECT_TRUE(log.Contains("LoadDll Start Game"));
    EXPECT_TRUE(log.Contains("HotUpdateData Version:1.3"));
    const HotUpdateData& data = Loader()->hotUpdateData;
    EXPECT_EQ(data.version, "1.3");
    EXPECT_EQ(data.hotfixDlls, (std::vector<std::string>{"Game.MainCode"}));
    EXPECT_EQ(data.hideSlider, 2);
    EXPECT_FALSE(data.bgPath.has_value());
}

TEST_F(HotUpdateConfTest, AMissingConfigurationEndsTheSequenceSilentlyAtTenPercent) {
    // No file was written, so the request fails. The exact one-element list below also proves that
    // no later stage asked for anything.
    Boot();
    EXPECT_EQ(RequestPaths(), (std::vector<std::string>{kConfRequest}));
    EXPECT_EQ(PercentText(), "10%");
    EXPECT_EQ(StatusText(), "加载配置...");
    EXPECT_FALSE(Loader()->HasRoutines());
    EXPECT_FALSE(log.Contains("HotUpdateData Version:"));
    EXPECT_TRUE(log.Errors().empty());
    // The presets of StartGame are what the record holds after a failed configuration.
    EXPECT_EQ(Loader()->hotUpdateData.version, "1.2.0");
}

TEST_F(HotUpdateConfTest, KeysInAnotherLetterCaseFillTheirFields) {
    // Each key differs from its field by letter case alone, for example "bgpath" for bgPath and
    // "HOTFIXDLLS" for hotfixDlls.
    server.WriteFile(kConfPath, R"({"Version": "2.0", "HOTFIXDLLS": ["A", "B"], "IsCompress": true, "bgpath": "bg.png"})");
    Boot();
    const HotUpdateData& data = Loader()->hotUpdateData;
    EXPECT_EQ(data.version, "2.0");
    EXPECT_EQ(data.hotfixDlls, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(data.isCompress);
    // An empty optional compares unequal to a value, so this also fails when the field was never
    // filled.
    EXPECT_EQ(data.bgPath, "bg.png");
}

TEST_F(HotUpdateConfTest, ASecondRunResetsFieldsTheNewTextLacks) {
    server.WriteFile(kConfPath, R"({"version": "1.3", "bgPath": "bg.png", "lockLoaderTips": "维护中", "hideSlider": 1,
                                    "isEncode": true, "aotWebDlls": ["System"]})");
    Boot();
    // The first run must really have filled a field, or the checks for absent values below would
    // pass without any reset.
    ASSERT_EQ(Loader()->hotUpdateData.bgPath, "bg.png");

    server.WriteFile(kConfPath, R"({"version": "1.4"})");
    // Starts the sequence again on the same loader without sending the path anew, which is why two
    // configuration requests are expected at the end.
    Loader()->StartGame(true);
    ASSERT_TRUE(StepUntilHalted());
    const HotUpdateData& data = Loader()->hotUpdateData;
    EXPECT_EQ(data.version, "1.4");
    EXPECT_FALSE(data.bgPath.has_value());
    EXPECT_FALSE(data.lockLoaderTips.has_value());
    EXPECT_FALSE(data.aotWebDlls.has_value());
    // hideSlider and isEncode are plain values, so their reset shows as 0 and false, where the
    // optional fields become empty.
    EXPECT_EQ(data.hideSlider, 0);
    EXPECT_FALSE(data.isEncode);
    EXPECT_EQ(ConfRequests().size(), 2u);
}

TEST_F(HotUpdateConfTest, TextThatIsNotAnObjectIsLoggedAndKeepsTheRecord) {
    // Well-formed JSON whose top level is an array, so the text parses but offers no keys to read.
    server.WriteFile(kConfPath, "[1, 2]");
    Boot();
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("hotUpdateConf"), std::string::npos) << log.Errors()[0];
    EXPECT_FALSE(log.Contains("HotUpdateData Version:"));
    EXPECT_EQ(Loader()->hotUpdateData.version, "1.2.0");
}

TEST_F(HotUpdateConfTest, AValueOfAnUnusableTypeNamesTheKey) {
    // An object stands where the version text is expected. The error has to name the key so that a
    // faulty configuration can be traced.
    server.WriteFile(kConfPath, R"({"version": {"major": 1}})");
    Boot();
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("version"), std::string::npos) << log.Errors()[0];
}

TEST_F(HotUpdateConfTest, TheAnswerIsHandledInTheFrameItsRequestCompletes) {
    server.WriteFile(kConfPath, R"({"version": "1.3"})");
    // -1 stands for a message that was not seen.
    std::int64_t handledIn = -1;
    // The callback writes to a local variable, so it must be unsubscribed before the test returns.
    // A failed assertion inside Boot still reaches that line.
    int id = Log::Subscribe([&](const std::string& message, const std::string&, LogType) {
        if (message.rfind("HotUpdateData Version:", 0) == 0) handledIn = Time::FrameCount();
    });
    Boot();
    Log::Unsubscribe(id);
    // Whether the answer arrives in the frame that asked or a later one is the network's
    // and the scheduler's; that it is handled where it is handed over is the loader's.
    EXPECT_EQ(handledIn, ConfRequest().frameCompleted);
}

TEST_F(HotUpdateConfTest, AHostPathArrivingMidFetchServesTheStagesAfterIt) {
    server.WriteFile(kConfPath, R"({"version": "1.3"})");
    // The delay is keyed by the path as requested, with both slashes, unlike the file name given
    // to WriteFile. It keeps the first fetch open while the second address is sent.
    server.Delay(kConfRequest, std::chrono::milliseconds(300));
    LoadStartScene();
    SendPath(server.BaseUrl());
    // Sending the second address before the first request exists would test a plain change of
    // base, not one during a fetch.
    ASSERT_TRUE(StepUntil([&] { return !RequestPaths().empty(); }));
    const std::string later = server.BaseUrl() + "second/";
    SendPath(later);
    ASSERT_TRUE(StepUntilHalted());
    // The configuration came from the earlier base; the manifest after it, and the base
    // bundle asked ahead once the configuration was in, use the new one.
    const std::vector<std::string> paths = RequestPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0], kConfRequest);
    // The bundle is cancelled at the halt; whether it reached the server is the
    // scheduler's affair.
    const std::vector<std::string> rest(paths.begin() + 1, paths.end());
    // The 1.3 in the manifest's name comes from the configuration just read, so the old answer is
    // used together with the new base.
    EXPECT_THAT(rest, ::testing::Contains("/second/HotUpdate/dll_1.3.json"));
    // Contains demands the manifest; IsSubsetOf lets the bundle be present or missing but rejects
    // any other path.
    EXPECT_THAT(rest, ::testing::IsSubsetOf({"/second/HotUpdate/dll_1.3.json",
                                             "/second/StreamingAssets/AssetBundles/base.bundle"}));
    EXPECT_EQ(Loader()->hotUpdateData.version, "1.3");
    EXPECT_EQ(LoadDll::CDN(), later);
}

TEST_F(HotUpdateConfTest, AHostPathWithoutTrailingSlashIsUsedAsSent) {
    server.WriteFile(kConfPath, R"({"version": "1.3"})");
    std::string base = server.BaseUrl();
    // Without its final slash the base yields a request path with one leading slash, where the
    // other tests see two.
    base.pop_back();
    LoadStartScene();
    SendPath(base);
    ASSERT_TRUE(StepUntilHalted());
    ASSERT_FALSE(RequestPaths().empty());
    EXPECT_EQ(RequestPaths().front(), "/GameConf/hotUpdateConf_1.2.0.json");
    EXPECT_EQ(LoadDll::CDN(), base);
}

TEST_F(HotUpdateConfTest, DestroyingTheLoaderMidDownloadCallsNothingBack) {
    server.WriteFile(kConfPath, R"({"version": "1.3"})");
    server.Delay(kConfRequest, std::chrono::milliseconds(200));
    LoadStartScene();
    SendPath(server.BaseUrl());
    ASSERT_TRUE(StepUntil([&] { return !RequestPaths().empty(); }));
    ASSERT_TRUE(Loader()->HasRoutines());
    // The fetch is still waiting for its delayed answer here, so destruction has to end the
    // coroutine and release the request.
    DestroyImmediate(Loader()->gameObject());
    EXPECT_EQ(Loader(), nullptr);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(Requests()[0]->released);
    // As long as the server's delay, so a late answer would have had time to arrive and be logged.
    StepFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(log.Contains("HotUpdateData Version:"));
    EXPECT_TRUE(log.Errors().empty());
}

// ---- the text download on its own ----

class HttpsGetRequestStringTest : public ShellFixture {
protected:
    // With the sequence left unstarted, the requests and log entries a test counts come from its
    // own fetches alone.
    void SetUp() override {
        LoadStartScene(StartSequence::Manually);
        Step();
    }
    std::vector<std::string> successes, failures;
    std::int64_t calledIn = -1;

    // Starts one download and steps until the loader has no coroutine left, so by its return the
    // outcome is recorded in successes or failures.
    void Fetch(const std::string& path) {
        Loader()->StartCoroutine(Loader()->HttpsGetRequestString(
            server.BaseUrl() + path,
            [this](const std::string& text) {
                successes.push_back(text);
                calledIn = Time::FrameCount();
            },
            [this](const std::string& message) {
                failures.push_back(message);
                calledIn = Time::FrameCount();
            }));
        ASSERT_TRUE(StepUntil([&] { return !Loader()->HasRoutines(); }));
    }
};

TEST_F(HttpsGetRequestStringTest, DeliversTheBodyAsTextAndReleasesTheRequest) {
    server.WriteFile("a.txt", "配置 text");
    Fetch("a.txt");
    EXPECT_EQ(successes, (std::vector<std::string>{"配置 text"}));
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(Requests()[0]->released);
    // The callback runs in the frame the request completes, not one later.
    EXPECT_EQ(calledIn, Requests()[0]->frameCompleted);
}

TEST_F(HttpsGetRequestStringTest, A404ReportsTheErrorTextThenTheAddressAndLogsNothing) {
    Fetch("missing.json");
    ASSERT_EQ(failures.size(), 1u);
    ASSERT_EQ(Requests().size(), 1u);
    const RequestState& request = *Requests()[0];
    // The error text and the address are joined with no separator between them.
    EXPECT_EQ(failures[0], "connectError " + request.error + server.BaseUrl() + "missing.json");
    EXPECT_NE(request.error.find("404"), std::string::npos) << request.error;
    EXPECT_TRUE(request.released);
    // Reporting is left to the failure callback; the download itself writes no log entry.
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(HttpsGetRequestStringTest, ACallbackThatRaisesStillReleasesTheRequest) {
    server.WriteFile("a.txt", "x");
    Loader()->StartCoroutine(Loader()->HttpsGetRequestString(
        server.BaseUrl() + "a.txt", [](const std::string&) { throw Error("callback failed"); }, nullptr));
    ASSERT_TRUE(StepUntil([&] { return !Loader()->HasRoutines(); }));
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(Requests()[0]->released);
    // The exception ends the coroutine and is logged with its bare message.
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{"callback failed"}));
}

TEST_F(HttpsGetRequestStringTest, EmptyCallbacksAreSkipped) {
    server.WriteFile("a.txt", "x");
    Loader()->StartCoroutine(Loader()->HttpsGetRequestString(server.BaseUrl() + "a.txt", nullptr, nullptr));
    // b.txt was never written, so this fetch fails while the one above succeeds, and both empty
    // callbacks are reached.
    Loader()->StartCoroutine(Loader()->HttpsGetRequestString(server.BaseUrl() + "b.txt", nullptr, nullptr));
    ASSERT_TRUE(StepUntil([&] { return !Loader()->HasRoutines(); }));
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
}  // namespace bs::test
