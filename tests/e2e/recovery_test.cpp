// The boot supervisor through the built program, against a real server and data folder:
// each way a newer release can fail sends the device back to its last good release and
// the game starts, a network failure gets its retries and the disconnect dialog, and a
// package without the switch boots exactly as it always has.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/refusing_port.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"
#include "tests/support/wait/step_until.h"
#include "tests/e2e/recovery_fixture.h"

namespace bs::test {
namespace {

namespace fs = std::filesystem;

// What breaks 1.0.2 after it was published, or while it is published.
struct BadRelease {
    // Also becomes the test's name once its punctuation is replaced, so two entries must still
    // differ after that.
    const char* name;
    const char* kind;  // the report's recovery.kind
    std::function<void(RecoveryTest&)> breakIt;
    // Without the supervisor: today's result.
    int statusWithout;
};

// A breaker runs with the test's server: the versioned file, the manifest, the code.
const std::vector<BadRelease>& BadReleases() {
    // The position matters: PublishBadRelease switches on the index, and the suite's Range covers
    // 0 to 4. A new case needs an entry here, its branch there and a wider Range. The wrong
    // manifest digest counts as "http" and not "integrity", because the digest is part of the
    // requested file name.
    static const std::vector<BadRelease> cases = {
        {"a versioned file answers 404", "http", nullptr, kHalted},
        {"a versioned file fails its digest", "integrity", nullptr, kHalted},
        {"the manifest gives a wrong digest", "http", nullptr, kHalted},
        {"the code raises while it loads", "script", nullptr, kHalted},
        {"the game's start raises", "game", nullptr, kStarted},
    };
    return cases;
}

// The parameter is an index into BadReleases().
class BadReleaseTest : public RecoveryTest, public ::testing::WithParamInterface<int> {
protected:
    // Case 4 changes the source before publishing, so that release is intact on the server and
    // fails only when the game starts. Cases 0 to 3 publish a good release and then spoil the
    // server's copy of it.
    void PublishBadRelease() {
        const int which = GetParam();
        if (which == 4) {
            const fs::path main = source.Path() / "code/MainCode.lua";
            std::string code = ReadText(main);
            // Puts the error directly after the function's header, so it is raised before anything
            // else in OnStarted. The header must stand in the example's code exactly as written
            // here; otherwise replace throws.
            code.replace(code.find("function Game:OnStarted()\n"), std::string("function Game:OnStarted()\n").size(),
                         "function Game:OnStarted()\n    error(\"the start is broken\")\n");
            WriteText(main, code);
        }
        // Without patches: the device would rebuild the spoiled file from its own copy.
        Publish("1.0.2", {"--patch-versions", "0"});
        switch (which) {
            case 0: fs::remove(ServerFile("HotUpdate/1.0.2_GameLib.dll_")); break;
            // The name and the manifest keep the old digest, so the file downloads and then fails
            // its check.
            case 1: ChangeOneByte(ServerFile("HotUpdate/1.0.2_GameLib.dll_")); break;
            case 2: {
                auto manifest = nlohmann::json::parse(ReadText(server.Root() / "HotUpdate/dll_1.0.2.json"));
                // The device builds the file's name from this digest, so it asks for a name the
                // server does not hold and gets an HTTP error before there is any content to
                // check.
                manifest["GameLib.dll.bytes"] = std::string(32, '0');
                server.WriteFile("HotUpdate/dll_1.0.2.json", manifest.dump(2));
                break;
            }
            // The chunk's digest is correct in both name and manifest, so it passes the check and
            // fails only when it is loaded.
            case 3: ServeMainCode("error(\"the code is broken\")\n"); break;
            default: break;
        }
    }
};

// Follows one device over four boots: 1.0.1 is confirmed, 1.0.2 fails and is rolled back twice,
// and the last start no longer tries it. The data folder carries the failures from run to run.
TEST_P(BadReleaseTest, WithTheSupervisorTheLastGoodReleaseStarts) {
    const BadRelease& bad = BadReleases()[static_cast<std::size_t>(GetParam())];
    BootTheGoodRelease();
    PublishBadRelease();

    ASSERT_EQ(Boot(), kStarted) << bad.name << "\n" << Output() << log;
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
    // When the game's start raises, 1.0.2's code is already running, so its line may appear. In
    // the other four cases the line would mean that a broken release had run.
    EXPECT_FALSE(Logged("Example game 1.0.2 started") && bad.kind != std::string("game")) << log;
    // rfind with position 0 tests for a prefix; the reason after the colon differs by case and is
    // left open.
    EXPECT_EQ(FinalLine().rfind("started the last good release 1.0.1 after 1.0.2 failed: ", 0), 0u) << FinalLine();
    EXPECT_EQ(report["recovery"]["action"], "rollback") << report.dump(2);
    EXPECT_EQ(report["recovery"]["from"], "1.0.2");
    EXPECT_EQ(report["recovery"]["to"], "1.0.1");
    EXPECT_EQ(report["recovery"]["kind"], bad.kind) << report["recovery"].dump();
    // The rollback's files came from the snapshot, each through the boot's own checks.
    bool fromSnapshot = false;
    // One successful request for the configuration from the snapshot is enough. The double slash
    // is the base's own ending plus the one the stage adds after it.
    for (const auto& request : report["requests"])
        fromSnapshot |= request["url"] == "file://" + (data.Path() / "recovery/last_good").string() +
                                              "//GameConf/hotUpdateConf_1.0.0.json" &&
                        request["class"] == "Success";
    EXPECT_TRUE(fromSnapshot) << report["requests"].dump(1);

    // The next start tries the newest release again, and is sent back once more; then
    // it stops trying it until the server offers another.
    ASSERT_EQ(Boot(), kStarted) << Output() << log;
    EXPECT_EQ(report["recovery"]["action"], "rollback");
    ASSERT_EQ(Boot(), kStarted) << Output() << log;
    EXPECT_FALSE(Logged("recovery: 1.0.2 failed (")) << log;
    EXPECT_TRUE(Logged("times in a row; waiting for a newer release")) << log;
}

TEST_P(BadReleaseTest, WithoutTheSupervisorTheBootEndsAsItAlwaysHas) {
    const BadRelease& bad = BadReleases()[static_cast<std::size_t>(GetParam())];
    // Has to happen before the first Publish, so that the package never receives a recovery.json
    // and both boots run without the supervisor.
    source.settings.erase("recovery");
    Publish("1.0.1");
    ASSERT_EQ(Boot(), kStarted) << Output();
    PublishBadRelease();
    EXPECT_FALSE(fs::exists(package.Path() / "Android/recovery.json"));

    // An error raised in the game's start does not halt the boot by itself: that case still exits
    // with kStarted, while the other four exit with kHalted.
    EXPECT_EQ(Boot(), bad.statusWithout) << bad.name << "\n" << Output() << log;
    EXPECT_FALSE(report.contains("recovery"));
    EXPECT_FALSE(Logged("recovery: ")) << log;
    EXPECT_FALSE(fs::exists(data.Path() / "recovery"));
    // The first boot logged this very line, so the check relies on run.log holding the latest run
    // alone.
    EXPECT_FALSE(Logged("Example game 1.0.1 started")) << log;
}

// Range excludes its end, so this runs indices 0 to 4, one for each entry of BadReleases().
INSTANTIATE_TEST_SUITE_P(EachFailure, BadReleaseTest, ::testing::Range(0, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = BadReleases()[static_cast<std::size_t>(info.param)].name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "the game's start raises" becomes "the_game_s_start_raises". The
                             // cast keeps a negative char out of isalnum, where it would be
                             // undefined behaviour.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Both boots exit with kHalted, so the log line and the report's recovery entry are what tell the
// dialog from the plain halt.
TEST_F(RecoveryTest, AnUnreachableServerGetsTheDisconnectDialogWithTheSupervisorAndAHaltWithout) {
    BootTheGoodRelease();
    RefusingPort refusing;
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/";

    EXPECT_EQ(Boot("frames:10", unreachable), kHalted) << Output() << log;
    // Must match the program's log text letter for letter; the second boot checks that the same
    // text is absent.
    EXPECT_TRUE(Logged("UILoader Discconect!")) << log;
    EXPECT_EQ(report["recovery"]["action"], "dialog");
    EXPECT_EQ(report["recovery"]["kind"], "network");
    EXPECT_NE(FinalLine().find("; the disconnect dialog is open"), std::string::npos) << FinalLine();
    // The network is no release's fault: the last good release was not started.
    EXPECT_FALSE(Logged("Example game 1.0.1 started"));

    // Taking the file out of the package switches the supervisor off without publishing again, so
    // the second boot meets the same release, data folder and address.
    fs::remove(package.Path() / "Android/recovery.json");
    EXPECT_EQ(Boot("frames:10", unreachable), kHalted) << Output();
    EXPECT_FALSE(Logged("UILoader Discconect!"));
    EXPECT_FALSE(report.contains("recovery"));
}

TEST_F(RecoveryTest, ABootTheServerRefusedForAMomentIsRetriedAfterAPauseAndTheGameStarts) {
    // Replaces the whole object, so the fixture's 0.2 s confirmation goes as well as its zero
    // retries. The short first pause appears in the log line expected below.
    source.settings["recovery"] = {{"automaticRetries", 3}, {"firstRetrySeconds", 0.1}};
    Publish("1.0.1");
    // The configuration's path as it arrives: the stage puts a "/" after the base.
    server.FailWith("//GameConf/hotUpdateConf_1.0.0.json", 503, 3);

    ASSERT_EQ(Boot(), kStarted) << Output() << log;
    EXPECT_TRUE(Logged("trying again in 0.1 s (retry 1 of 3)")) << log;
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
    EXPECT_EQ(report["recovery"]["action"], "retry");

    // The first boot got past its three refusals, so they are set up again. Without the supervisor
    // the same three end in a halt, which shows that the supervisor's retry is what saved the
    // first boot.
    server.FailWith("//GameConf/hotUpdateConf_1.0.0.json", 503, 3);
    fs::remove(package.Path() / "Android/recovery.json");
    EXPECT_EQ(Boot(), kHalted) << Output();
}

TEST_F(RecoveryTest, TwoStartsKilledDuringTheGamesStartSendTheThirdToTheLastGoodRelease) {
    BootTheGoodRelease();
    // 1.0.2's start never returns: the player kills the application.
    const fs::path main = source.Path() / "code/MainCode.lua";
    std::string code = ReadText(main);
    // The log line comes before the endless loop because it is the test's signal that the start
    // was reached; after it the program never gets further.
    code.replace(code.find("function Game:OnStarted()\n"), std::string("function Game:OnStarted()\n").size(),
                 "function Game:OnStarted()\n    Log.Info(\"hanging in the start\")\n    while true do end\n");
    WriteText(main, code);
    Publish("1.0.2");

    // SIGKILL cannot be caught, so the program has no chance to record anything on its way out.
    // The third boot can count these two starts only from what was written before the hang.
    for (int kill = 0; kill < 2; ++kill) {
        std::vector<std::string> args = RunArgs("frames:10");
        args.insert(args.begin() + 1, "--cdn");
        // Without this, the second round would find the first round's line at once and kill the
        // program before it reached the game's start.
        fs::remove(work.Path() / "run.log");
        const int pid = StartBootshell(args, work.Path() / "out.txt", work.Path() / "out.txt");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitUntil([&] { return ReadText(work.Path() / "run.log").find("hanging in the start") != std::string::npos; }))
            << ReadText(work.Path() / "run.log");
        ::kill(pid, SIGKILL);
        // -1 stands for an exit that was not normal. Waiting here also makes sure the killed
        // process is gone before the next start uses the same data folder.
        EXPECT_EQ(WaitBootshell(pid), -1);
    }

    ASSERT_EQ(Boot(), kStarted) << Output() << log;
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
    // The decision falls before 1.0.2's code runs: had it been tried a third time, this line would
    // be back and the boot would hang in the loop.
    EXPECT_FALSE(Logged("hanging in the start")) << log;
    EXPECT_EQ(report["recovery"]["action"], "rollback");
    EXPECT_EQ(report["recovery"]["kind"], "crash");
    EXPECT_NE(FinalLine().find("2 starts in a row never reached the confirmation"), std::string::npos) << FinalLine();
}

// Leaves the device with nothing to start: 1.0.2 lacks a file on the server and the snapshot of
// 1.0.1 has a changed byte. The boot has to halt rather than run the damaged copy.
TEST_F(RecoveryTest, ADamagedSnapshotIsNeverRun) {
    BootTheGoodRelease();
    Publish("1.0.2", {"--patch-versions", "0"});  // the file comes whole or not at all
    fs::remove(ServerFile("HotUpdate/1.0.2_GameLib.dll_"));
    // The snapshot keeps the server's file names, digest included, so the file is found by its
    // prefix. Its name and recorded digest stay as they were, and only the content disagrees.
    for (const auto& entry : fs::directory_iterator(data.Path() / "recovery/last_good/HotUpdate"))
        if (entry.path().filename().string().rfind("1.0.1_GameLib.dll_", 0) == 0) ChangeOneByte(entry.path());

    EXPECT_EQ(Boot(), kHalted) << Output() << log;
    EXPECT_TRUE(Logged("its snapshot is refused: HotUpdate/1.0.1_GameLib.dll_")) << log;
    EXPECT_FALSE(Logged("Example game 1.0.1 started")) << log;
    // The refusal comes before the boot connects to the snapshot at all, not halfway through
    // loading from it.
    EXPECT_FALSE(Logged("connectSuccess file://")) << log;
    EXPECT_EQ(report["recovery"]["action"], "none");
}

// Signed releases: the device returns only to a release it accepted and ran.
class SignedRecoveryTest : public RecoveryTest {
protected:
    // Runs before each test body, so every test signs with its own key pair. ASSERT_EQ needs a
    // void function and could not stand in a constructor; if it fails here, the body is skipped.
    void SetUp() override {
        ASSERT_EQ(Bootshell({"keygen", "--out", keys.Path().string()}), 0) << Output();
    }
    // Extra arguments for Publish. The publication time is fixed, so releases signed this way
    // differ in their sequence and content, not in their date.
    std::vector<std::string> Signed(int sequence) const {
        return {"--sign", (keys.Path() / "release_key_private.pem").string(), "--sequence", std::to_string(sequence),
                "--published", "2024-05-01T12:00:00Z"};
    }
    // The code is edited before Publish so that the signature covers the broken version. The
    // device therefore accepts the release and meets the error only when the game starts.
    void PublishStartThatRaises(int sequence) {
        const fs::path main = source.Path() / "code/MainCode.lua";
        std::string code = ReadText(main);
        code.replace(code.find("function Game:OnStarted()\n"), std::string("function Game:OnStarted()\n").size(),
                     "function Game:OnStarted()\n    error(\"the start is broken\")\n");
        WriteText(main, code);
        Publish("1.0.2", Signed(sequence));
    }
    TempDir keys;
};

TEST_F(SignedRecoveryTest, ARollbackToAnAcceptedReleaseIsTakenBelowTheHighestSequence) {
    BootTheGoodRelease(Signed(1));
    ASSERT_TRUE(fs::exists(data.Path() / "recovery/last_good/GameConf/release_1.0.0.json.sig"));
    PublishStartThatRaises(2);

    // Both indexes are accepted within this one boot: sequence 2 from the server first, then,
    // after the start fails, 1 from the snapshot, although 1 is below the 2 just taken.
    ASSERT_EQ(Boot(), kStarted) << Output() << log;
    EXPECT_TRUE(Logged("release index accepted: GameConf/release_1.0.0.json sequence 2")) << log;
    EXPECT_TRUE(Logged("release index accepted: GameConf/release_1.0.0.json sequence 1")) << log;
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
    EXPECT_EQ(report["recovery"]["action"], "rollback");
}

TEST_F(SignedRecoveryTest, ATamperedOrNeverAcceptedSnapshotIsRefused) {
    BootTheGoodRelease(Signed(1));
    // Another signed index of sequence 1, which this device never took.
    TempDir other;
    // Same source, key and sequence as the device's own release, but another publication time, so
    // the index differs while its signature is valid. It goes to a separate tree, without
    // --package, and before PublishStartThatRaises changes the source.
    ASSERT_EQ(Bootshell({"publish", source.Path().string(), "--out", other.Path().string(), "--cdn", server.BaseUrl(),
                         "--sign", (keys.Path() / "release_key_private.pem").string(), "--sequence", "1",
                         "--published", "2024-06-01T12:00:00Z"}),
              0)
        << Output();
    PublishStartThatRaises(2);
    const fs::path snapshot = data.Path() / "recovery/last_good";
    // Index and signature are swapped as a pair, so they still fit each other. What is left to
    // refuse is that this device never accepted this index.
    fs::copy_file(other.Path() / "GameConf/release_1.0.0.json", snapshot / "GameConf/release_1.0.0.json",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(other.Path() / "GameConf/release_1.0.0.json.sig", snapshot / "GameConf/release_1.0.0.json.sig",
                  fs::copy_options::overwrite_existing);

    // The rollback is refused, yet the status is kStarted, because an error in the game's start
    // does not halt the boot.
    EXPECT_EQ(Boot(), kStarted) << Output() << log;
    EXPECT_TRUE(Logged("its snapshot is refused: GameConf/release_1.0.0.json")) << log;
    EXPECT_FALSE(Logged("Example game 1.0.1 started")) << log;
    EXPECT_FALSE(Logged("sequence 1 published")) << log;
}


// The server side: the tree keeps every publication; rollback points it back at one
// without its sources, and a signed tree gets a new, higher index that devices take.
TEST_F(SignedRecoveryTest, ReleasesListsTheHistoryAndRollbackPointsTheTreeBack) {
    const std::vector<std::string> sign = {"--sign", (keys.Path() / "release_key_private.pem").string()};
    // With the supervisor off, the return to 1.0.1 at the end can come only from the server's
    // side.
    source.settings.erase("recovery");
    // No --sequence is given here: the publisher numbers the releases itself, 1 and then 2, as the
    // listing below confirms.
    Publish("1.0.1", sign);
    Publish("1.0.2", sign);
    ASSERT_EQ(Boot(), kStarted) << Output();
    EXPECT_TRUE(Logged("Example game 1.0.2 started")) << log;

    ASSERT_EQ(Bootshell({"releases", server.Root().string()}), 0) << Output();
    const std::string listed = Output();
    // The spacing is part of the match: entry number, version, then sequence.
    EXPECT_NE(listed.find("1    1.0.1        1 "), std::string::npos) << listed;
    EXPECT_NE(listed.find("2    1.0.2        2 "), std::string::npos) << listed;

    // Exit status 2 marks a refused request: first a signed tree without a key, then a release the
    // tree does not hold. Neither adds to the history, since the successful rollback below becomes
    // entry 3.
    EXPECT_EQ(Bootshell({"rollback", server.Root().string(), "--to", "1.0.1"}), 2);
    EXPECT_NE(Output().find("the tree is signed"), std::string::npos) << Output();
    EXPECT_EQ(Bootshell({"rollback", server.Root().string(), "--to", "0.9"}), 2);
    EXPECT_NE(Output().find("holds no release 0.9"), std::string::npos) << Output();
    std::vector<std::string> rollback = {"rollback", server.Root().string(), "--to", "1.0.1"};
    rollback.insert(rollback.end(), sign.begin(), sign.end());
    ASSERT_EQ(Bootshell(rollback), 0) << Output();
    ASSERT_EQ(Bootshell({"releases", server.Root().string()}), 0) << Output();
    // A rollback is a new publication, not a removal: 1.0.1 appears again as entry 3 with sequence
    // 3, which is above the 2 the device has already taken.
    EXPECT_NE(Output().find("3    1.0.1        3 "), std::string::npos) << Output();
    EXPECT_NE(Output().find("rollback to #1, current"), std::string::npos) << Output();

    // The device that took sequence 2 takes the rollback's 3 and runs 1.0.1 again.
    ASSERT_EQ(Boot(), kStarted) << Output() << log;
    EXPECT_TRUE(Logged("release index accepted: GameConf/release_1.0.0.json sequence 3")) << log;
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
}

}  // namespace
}  // namespace bs::test
