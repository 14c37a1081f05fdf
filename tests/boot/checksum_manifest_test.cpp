// The checksum-manifest stage: where the manifest is read from, what `md5` becomes, and
// how a failure, including one raised by a later stage, ends the boot sequence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boot/checksum_manifest.h"
#include "loading_screen/ui_loader.h"
#include "platform/error.h"
#include "platform/worker.h"
#include "tests/support/boot/byte_outcome.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

using Manifest = std::map<std::string, std::string>;

const char* const kManifest =
    R"({"Game.dll.bytes":"0cc175b9c0f1b6a831c399e269772661","Main.bytes":"92eb5ffee6ae2fec3ad71c777531578f"})";

class ChecksumManifestTest : public ShellFixture {
protected:
    void SetUp() override {
        loader = PrepareIdleLoader();
        loadingScreen = Screen();
        ASSERT_NE(loader, nullptr);
        ASSERT_NE(loadingScreen, nullptr);
        // Where the configuration stage leaves the screen.
        loadingScreen->SetActive(true);
        loadingScreen->RefreshProgress(0.1f, "加载配置");
        loader->hotUpdateData.version = "1.1";
        loader->md5 = earlier;
        log.Clear();
    }

    std::string PackagePath(const std::string& relative) const { return (packageFolder.Path() / relative).string(); }

    // Runs the stage with a continuation that counts its calls (and may raise, as a later
    // stage started from it would), with another routine of the loader waiting beside it.
    void RunStage(std::function<void()> later = {}) {
        loader->StartCoroutine(WaitForever());
        LoadDllMd5(loader->Boot(), [this, later] {
            ++continued;
            if (later) later();
        });
        // The waiting routine is stopped only when the sequence ends, so the stage is over
        // once the continuation ran or nothing of the loader is left waiting.
        ASSERT_TRUE(StepUntil([&] { return continued > 0 || !loader->HasRoutines(); }));
    }

    // True when the sequence ended through the stage's failure path: routines stopped,
    // continuation never invoked.
    void ExpectSequenceEnded() {
        EXPECT_EQ(continued, 0);
        EXPECT_FALSE(loader->HasRoutines()) << "the loader's routines were not stopped";
    }

    static Routine WaitForever() {
        for (;;) co_await NextFrame();
    }

    const Manifest earlier = {{"Old.dll.bytes", "00000000000000000000000000000000"}};
    LoadDll* loader = nullptr;
    UILoader* loadingScreen = nullptr;
    int continued = 0;
};

TEST_F(ChecksumManifestTest, ADifferentVersionReadsTheManifestFromTheContentServer) {
    server.WriteFile("HotUpdate/dll_1.1.json", kManifest);
    loader->hotUpdateData.isCompress = true;  // the manifest is never packed
    RunStage();

    EXPECT_EQ(continued, 1);
    EXPECT_EQ(loader->md5, (Manifest{{"Game.dll.bytes", "0cc175b9c0f1b6a831c399e269772661"},
                                     {"Main.bytes", "92eb5ffee6ae2fec3ad71c777531578f"}}));
    EXPECT_EQ(server.RequestLog(), std::vector<std::string>{"/HotUpdate/dll_1.1.json"});
    EXPECT_FLOAT_EQ(loadingScreen->progressValue(), 0.05f);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(ChecksumManifestTest, TheShippedVersionReadsThePackageFolderEvenWhenTheServerHasOne) {
    loader->hotUpdateData.version = "1.0.0";
    server.WriteFile("HotUpdate/dll_1.0.0.json", R"({"Server.bytes":"ffffffffffffffffffffffffffffffff"})");
    PutFile(PackagePath("Android/dll_1.0.0.json"), ToBytes(kManifest));
    RunStage();

    EXPECT_EQ(continued, 1);
    EXPECT_EQ(loader->md5.count("Game.dll.bytes"), 1u);
    EXPECT_EQ(loader->md5.count("Server.bytes"), 0u);
    EXPECT_TRUE(server.RequestLog().empty());
    EXPECT_TRUE(log.Contains("LoadStreamingAssetsPathMD5Android：" + PackagePath("Android") + "/dll_1.0.0.json"));
    EXPECT_FLOAT_EQ(loadingScreen->progressValue(), 0.05f);
}

TEST_F(ChecksumManifestTest, AManifestMissingOnTheServerEndsTheSequenceWithoutALogLine) {
    server.FailWith("/HotUpdate/dll_1.1.json", 404);
    log.Clear();
    RunStage();

    ExpectSequenceEnded();
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
    EXPECT_EQ(loader->md5, earlier);
    EXPECT_FLOAT_EQ(loadingScreen->progressValue(), 0.1f);
}

TEST_F(ChecksumManifestTest, AMissingPackageManifestLogsTheErrorAndEndsTheSequence) {
    loader->hotUpdateData.version = "1.0.0";
    RunStage();

    ExpectSequenceEnded();
    EXPECT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(loader->md5, earlier);
    EXPECT_FLOAT_EQ(loadingScreen->progressValue(), 0.1f);
}

TEST_F(ChecksumManifestTest, UppercaseDigestsAreKeptAsWrittenAndNeverMatchAComputedOne) {
    const Bytes file = ToBytes("a");
    const std::string upper = "0CC175B9C0F1B6A831C399E269772661";
    server.WriteFile("HotUpdate/dll_1.1.json", R"({"Game.dll.bytes":")" + upper + R"("})");
    RunStage();

    EXPECT_EQ(continued, 1);
    EXPECT_EQ(loader->md5.at("Game.dll.bytes"), upper);
    EXPECT_NE(loader->CalculateMD5(file), loader->md5.at("Game.dll.bytes"));
}

TEST_F(ChecksumManifestTest, AnEmptyObjectEmptiesTheManifest) {
    server.WriteFile("HotUpdate/dll_1.1.json", "{}");
    RunStage();

    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(loader->md5.empty());
}

TEST_F(ChecksumManifestTest, ARejectedTextIsLoggedEndsTheSequenceAndKeepsTheEarlierManifest) {
    struct Case {
        const char* what;
        const char* text;
        const char* named;  // what the logged error must mention
    };
    const Case cases[] = {
        {"a member that is an array", R"({"Game.dll.bytes":["a","b"]})", "Game.dll.bytes"},
        {"a member that is an object", R"({"Game.dll.bytes":{}})", "Game.dll.bytes"},
        {"not JSON", "<html>not found</html>", "dll_1.1.json"},
        {"an array", "[]", "dll_1.1.json"},
        {"null", "null", "dll_1.1.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.WriteFile("HotUpdate/dll_1.1.json", c.text);
        loadingScreen->RefreshProgress(0.1f, "加载配置");
        log.Clear();
        continued = 0;
        RunStage();

        ExpectSequenceEnded();
        EXPECT_EQ(loader->md5, earlier);
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find(c.named), std::string::npos) << log.Errors()[0];
        // The download handler shows the stage's progress before it reads the text.
        EXPECT_FLOAT_EQ(loadingScreen->progressValue(), 0.05f);
    }
}

TEST_F(ChecksumManifestTest, ARejectedPackageTextEndsTheSequenceWithTheProgressUnchanged) {
    loader->hotUpdateData.version = "1.0.0";
    PutFile(PackagePath("Android/dll_1.0.0.json"), ToBytes(R"({"Game.dll.bytes":["a"]})"));
    RunStage();

    ExpectSequenceEnded();
    EXPECT_EQ(loader->md5, earlier);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("Game.dll.bytes"), std::string::npos) << log.Errors()[0];
    EXPECT_FLOAT_EQ(loadingScreen->progressValue(), 0.1f);
}

TEST_F(ChecksumManifestTest, AnErrorRaisedByALaterStageIsCaughtAndEndsTheSequence) {
    for (const char* version : {"1.1", "1.0.0"}) {
        SCOPED_TRACE(std::string("version ") + version);
        loader->hotUpdateData.version = version;
        server.WriteFile(std::string("HotUpdate/dll_") + version + ".json", kManifest);
        PutFile(PackagePath(std::string("Android/dll_") + version + ".json"), ToBytes(kManifest));
        log.Clear();
        continued = 0;
        RunStage([] { throw Error("a later stage broke"); });

        EXPECT_EQ(continued, 1);
        EXPECT_FALSE(loader->HasRoutines()) << "the loader's routines were not stopped";
        EXPECT_EQ(log.Errors(), std::vector<std::string>{"a later stage broke"});
        // The manifest was read before the later stage ran, so it stays.
        EXPECT_EQ(loader->md5.count("Game.dll.bytes"), 1u);
    }
}

TEST_F(ChecksumManifestTest, ARunWithAnotherVersionReplacesTheWholeManifest) {
    server.WriteFile("HotUpdate/dll_1.1.json", kManifest);
    server.WriteFile("HotUpdate/dll_1.2.json", R"({"Other.bytes":"92eb5ffee6ae2fec3ad71c777531578f"})");
    RunStage();
    ASSERT_EQ(continued, 1);
    loader->hotUpdateData.version = "1.2";
    continued = 0;
    RunStage();

    EXPECT_EQ(continued, 1);
    EXPECT_EQ(loader->md5, (Manifest{{"Other.bytes", "92eb5ffee6ae2fec3ad71c777531578f"}}));
}

// The manifest is parsed on a worker while the frames go on. Worker jobs are handed back
// in the order they were started, so a job started before the stage and held by the
// test keeps the parse from reaching the stage for as long as the test needs.
class HeldWorkerJob {
public:
    HeldWorkerJob()
        : job_(RunOnWorker([held = held_] {
              while (held->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              return 0;
          })) {}
    ~HeldWorkerJob() { Let(); }
    HeldWorkerJob(const HeldWorkerJob&) = delete;
    HeldWorkerJob& operator=(const HeldWorkerJob&) = delete;
    void Let() { held_->store(false); }
    bool IsDone() const { return job_.IsDone(); }

private:
    std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(true);
    WorkerJob<int> job_;
};

TEST_F(ChecksumManifestTest, WhileTheManifestIsParsedFramesGoOnAndAStopLeavesMd5AndRunsNothingMore) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while parsing" : "not stopped");
        server.WriteFile("HotUpdate/dll_1.1.json", kManifest);
        loadingScreen->RefreshProgress(0.1f, "加载配置");
        loader->md5 = earlier;
        log.Clear();
        continued = 0;
        HeldWorkerJob held;
        loader->StartCoroutine(WaitForever());
        LoadDllMd5(loader->Boot(), [this] { ++continued; });
        // The download's handler has shown the stage's progress: the parse is on its way.
        ASSERT_TRUE(StepUntil([&] { return std::abs(loadingScreen->progressValue() - 0.05f) < 1e-6f; }));
        engine->Step();
        EXPECT_EQ(continued, 0);
        EXPECT_EQ(loader->md5, earlier);
        if (stop) loader->Boot().StopAllFetches();
        held.Let();
        ASSERT_TRUE(StepUntil([&] { return held.IsDone(); }));
        if (!stop) {
            ASSERT_TRUE(StepUntil([&] { return continued > 0; }));
            EXPECT_EQ(loader->md5.at("Main.bytes"), "92eb5ffee6ae2fec3ad71c777531578f");
            loader->Boot().StopAllFetches();
            continue;
        }
        // Once a job started after the stop is back, the parse is too, or was dropped.
        auto after = RunOnWorker([] { return 0; });
        ASSERT_TRUE(StepUntil([&] { return after.IsDone(); }));
        EXPECT_EQ(continued, 0);
        EXPECT_EQ(loader->md5, earlier);
        EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
        EXPECT_FALSE(loader->HasRoutines());
    }
}

// The whole chain from StartGame: the configuration names the version whose manifest
// the third stage then reads.
class ChecksumManifestChainTest : public ShellFixture {};

TEST_F(ChecksumManifestChainTest, TheBootSequenceReadsTheConfiguredVersionsManifest) {
    server.WriteFile("GameConf/hotUpdateConf_1.0.0.json", R"({"version":"1.1"})");
    server.WriteFile("HotUpdate/dll_1.1.json", kManifest);
    LoadStartScene();
    SendPath(server.BaseUrl());
    ASSERT_TRUE(StepUntilHalted());

    // The base bundle's address follows from the configuration, so it is asked ahead
    // beside the manifest (and cancelled unread once the sequence has halted).
    const std::vector<std::string> paths = RequestPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0], "//GameConf/hotUpdateConf_1.0.0.json");
    // Whether the cancelled one reached the server first is the scheduler's affair.
    const std::vector<std::string> rest(paths.begin() + 1, paths.end());
    EXPECT_THAT(rest, ::testing::Contains("/HotUpdate/dll_1.1.json"));
    EXPECT_THAT(rest, ::testing::IsSubsetOf({"/HotUpdate/dll_1.1.json", "/StreamingAssets/AssetBundles/base.bundle"}));
    EXPECT_EQ(Loader()->md5.at("Game.dll.bytes"), "0cc175b9c0f1b6a831c399e269772661");
    // Later stages may fail on this bare content tree; the manifest itself must not.
    for (const auto& error : log.Errors()) EXPECT_EQ(error.find("dll_1.1.json"), std::string::npos) << error;
}

}  // namespace
}  // namespace bs::test
