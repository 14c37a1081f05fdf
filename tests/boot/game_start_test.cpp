// Game start: where the base bundle comes from, the game's root object made from its
// "Game.prefab", the bundle released afterwards, and how each failure ends the boot.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "boot/game_start.h"
#include "boot/boot_status.h"
#include "platform/bundle.h"
#include "platform/scene.h"
#include "tests/support/bundles/bundle_fixture.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

const char* const kServerBundle = "StreamingAssets/AssetBundles/base.bundle";
const char* const kServerBundleTarget = "/StreamingAssets/AssetBundles/base.bundle";

// A base bundle whose game root carries the given name, so a test can tell which copy
// the game was made from.
Bytes GameBundle(const std::string& rootName) {
    return MakeBundle({{"Game.prefab", TextBytes(R"({"name": ")" + rootName + R"(", "children": [{"name": "Level"}]})")}});
}

class GameStartTest : public ShellFixture {
protected:
    void SetUp() override {
        loader = PrepareIdleLoader();
        ASSERT_NE(loader, nullptr);
        ASSERT_NE(Screen(), nullptr);
        Screen()->SetActive(true);
        // Where code loading leaves the screen.
        Screen()->RefreshProgress(0.3f, "加载代码");
        openedBefore = Bundle::OpenedCount();
        loadedBefore = Bundle::LoadedCount();
        log.Clear();
    }

    std::string PackageBundlePath() const { return packageFolder.Path().string() + "/AssetBundles/base.bundle"; }
    void WritePackageBundle(const Bytes& bytes) {
        std::filesystem::create_directories(packageFolder.Path() / "AssetBundles");
        WriteFile(PackageBundlePath(), bytes);
    }
    static void WriteFile(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Runs LoadGame and steps until the loader has nothing left waiting.
    void RunLoadGame() {
        LoadGame(loader->Boot());
        Settle();
    }
    void Settle() { ASSERT_TRUE(StepUntil([this] { return !loader->HasRoutines(); })) << "game start never finished"; }

    // Requests the content server got for the base bundle.
    int BundleRequests() const {
        int n = 0;
        for (const std::string& target : RequestPaths()) n += target == kServerBundleTarget;
        return n;
    }

    // Every bundle the game was to be made from has been released, keeping its objects.
    void ExpectBundlesReleased() {
        ASSERT_EQ(BundlesOpened(), 1u) << "the game was not started from exactly one bundle";
        EXPECT_EQ(Bundle::LoadedCount(), loadedBefore) << "the bundle was not released";
    }

    void ExpectNoGame() {
        EXPECT_EQ(loader->GameInstance(), nullptr);
        EXPECT_FALSE(BootStatus::GameStarted());
        EXPECT_TRUE(BootStatus::Halted());
        ExpectAtGameStartProgress();
    }

    // The screen shows the status "加载核心" (with the dots the screen adds) at 0.35.
    void ExpectAtGameStartProgress() {
        EXPECT_EQ(StatusText(), "加载核心...");
        EXPECT_FLOAT_EQ(Screen()->progressValue(), 0.35f);
    }

    LoadDll* loader = nullptr;
    // Bundles opened since the test began.
    std::uint64_t BundlesOpened() const { return Bundle::OpenedCount() - openedBefore; }
    std::uint64_t openedBefore = 0;
    std::size_t loadedBefore = 0;
};

struct BundleSourceCase {
    const char* label;
    std::optional<std::string> bundlesversion;
    std::optional<std::string> version;
    bool fromPackage;
};
void PrintTo(const BundleSourceCase& c, std::ostream* os) { *os << c.label; }

class GameStartSourceTest : public GameStartTest, public ::testing::WithParamInterface<BundleSourceCase> {};

// The bundle version alone picks the source; the hot-update version never does.
TEST_P(GameStartSourceTest, TheBundleVersionAlonePicksTheSource) {
    const BundleSourceCase& c = GetParam();
    WritePackageBundle(GameBundle("PackageGame"));
    server.WriteFile(kServerBundle, GameBundle("ServerGame"));
    loader->hotUpdateData.bundlesversion = c.bundlesversion;
    loader->hotUpdateData.version = c.version;
    RunLoadGame();

    GameObject* game = loader->GameInstance();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->Name(), c.fromPackage ? "PackageGame" : "ServerGame");
    EXPECT_EQ(FindObject(c.fromPackage ? "PackageGame" : "ServerGame"), game) << "the game is not in the scene";
    EXPECT_NE(game->FindChild("Level"), nullptr);
    EXPECT_EQ(game->Parent(), nullptr);
    EXPECT_TRUE(BootStatus::GameStarted());
    ExpectAtGameStartProgress();
    EXPECT_EQ(BundleRequests(), c.fromPackage ? 0 : 1);
    if (c.fromPackage)
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{"缓存中streamingAssetsPath加载Aot：" + PackageBundlePath(),
                                                            "LoadStreamingAssetsPathWWW：" + PackageBundlePath()}));
    else
        EXPECT_EQ(log.Messages(), std::vector<std::string>{});
    ExpectBundlesReleased();

    // Released without taking the game along, and the game outlives later frames.
    Step(3);
    EXPECT_EQ(loader->GameInstance(), game);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, GameStartSourceTest,
    ::testing::Values(BundleSourceCase{"PackageWhileTheCodeVersionDiffers", "1.0.0", "1.1", true},
                      BundleSourceCase{"PackageWithoutACodeVersion", "1.0.0", std::nullopt, true},
                      BundleSourceCase{"ServerWhileTheCodeVersionIsTheApplications", "1.1", "1.0.0", false},
                      BundleSourceCase{"ServerWhenTheBundleVersionIsAbsent", std::nullopt, "1.0.0", false},
                      BundleSourceCase{"ServerWhenTheBundleVersionOnlyBeginsLikeTheApplications", "1.0.0-rc", "1.0.0", false},
                      BundleSourceCase{"ServerWhenTheBundleVersionIsEmpty", "", "1.0.0", false}),
    [](const ::testing::TestParamInfo<BundleSourceCase>& info) { return std::string(info.param.label); });

struct DownloadFailure {
    const char* label;
    void (*fault)(ContentServer& server);
    const char* line;
};
void PrintTo(const DownloadFailure& c, std::ostream* os) { *os << c.label; }

class GameStartDownloadFailureTest : public GameStartTest, public ::testing::WithParamInterface<DownloadFailure> {};

// A failed download leaves one line naming the failure class, and nothing more happens.
TEST_P(GameStartDownloadFailureTest, OneErrorLineNamesTheClass) {
    const DownloadFailure& c = GetParam();
    server.WriteFile(kServerBundle, GameBundle("ServerGame"));
    c.fault(server);
    RunLoadGame();

    EXPECT_EQ(log.Errors(), std::vector<std::string>{c.line});
    EXPECT_EQ(log.Messages(), std::vector<std::string>{c.line});
    EXPECT_EQ(BundleRequests(), 1) << "the base bundle is never retried";
    EXPECT_EQ(BundlesOpened(), 0u);
    ExpectNoGame();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GameStartDownloadFailureTest,
    ::testing::Values(
        DownloadFailure{"NotFound", [](ContentServer& s) { s.FailWith(kServerBundleTarget, 404); },
                        "ERROR/ProtocolError"},
        DownloadFailure{"ServerError", [](ContentServer& s) { s.FailWith(kServerBundleTarget, 503); },
                        "ERROR/ProtocolError"},
        DownloadFailure{"Truncated", [](ContentServer& s) { s.TruncateBody(kServerBundleTarget); },
                        "ERROR/DataProcessingError"}),
    [](const ::testing::TestParamInfo<DownloadFailure>& info) { return std::string(info.param.label); });

TEST_F(GameStartTest, AnUnreachableServerIsAConnectionError) {
    // Nothing listens on port 1 of the loopback, so the connection is refused.
    LoadDll::cdn = "http://127.0.0.1:1/";
    RunLoadGame();

    EXPECT_EQ(log.Errors(), std::vector<std::string>{"ERROR/ConnectionError"});
    ExpectNoGame();
}

TEST_F(GameStartTest, AMissingPackageBundleLogsTheRequestsErrorText) {
    loader->hotUpdateData.bundlesversion = "1.0.0";
    server.WriteFile(kServerBundle, GameBundle("ServerGame"));
    RunLoadGame();

    const std::vector<std::string> errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].empty());
    EXPECT_EQ(errors[0].find("ERROR/"), std::string::npos) << "the package read logs the request's own text";
    EXPECT_EQ(BundleRequests(), 0) << "a package miss never falls back to the content server";
    ExpectNoGame();
}

struct BadBundleCase {
    const char* label;
    bool fromPackage;
    bool opens;  // the bytes are a bundle, only without "Game.prefab"
};
void PrintTo(const BadBundleCase& c, std::ostream* os) { *os << c.label; }

class GameStartBadBundleTest : public GameStartTest, public ::testing::WithParamInterface<BadBundleCase> {};

// Neither bytes that are no bundle nor a bundle without the game template are logged;
// the boot ends without a game, and a bundle that did open is still released.
TEST_P(GameStartBadBundleTest, EndsQuietlyWithoutAGame) {
    const BadBundleCase& c = GetParam();
    const Bytes bytes = c.opens ? MakeBundle({{"Other.prefab", TextBytes(R"({"name": "Other"})")}})
                                : MakeZip({{"Game.prefab", TextBytes(R"({"name": "NotAGame"})")}});
    if (c.fromPackage) {
        loader->hotUpdateData.bundlesversion = "1.0.0";
        WritePackageBundle(bytes);
    } else {
        server.WriteFile(kServerBundle, bytes);
    }
    RunLoadGame();

    EXPECT_EQ(log.Errors(), std::vector<std::string>{});
    EXPECT_EQ(FindObject("NotAGame"), nullptr);
    EXPECT_EQ(FindObject("Other"), nullptr);
    ExpectNoGame();
    if (c.opens)
        ExpectBundlesReleased();
    else
        EXPECT_EQ(BundlesOpened(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bundles, GameStartBadBundleTest,
                         ::testing::Values(BadBundleCase{"ServerBytesThatAreNoBundle", false, false},
                                           BadBundleCase{"PackageBytesThatAreNoBundle", true, false},
                                           BadBundleCase{"ServerBundleWithoutTheGame", false, true},
                                           BadBundleCase{"PackageBundleWithoutTheGame", true, true}),
                         [](const ::testing::TestParamInfo<BadBundleCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(GameStartTest, ThePlainDirectoryVariantOpensTheFileAndReleasesTheBundle) {
    WritePackageBundle(GameBundle("PackageGame"));
    loader->StartCoroutine(DownloadFromStreamingAssetsIOS(loader->Boot(), PackageBundlePath()));

    // Nothing to wait for: the game exists before the call returns.
    ASSERT_NE(loader->GameInstance(), nullptr);
    EXPECT_EQ(loader->GameInstance()->Name(), "PackageGame");
    EXPECT_TRUE(Requests().empty()) << "the file is opened without a request";
    EXPECT_EQ(log.Errors(), std::vector<std::string>{});
    ExpectBundlesReleased();
}

TEST_F(GameStartTest, ThePlainDirectoryVariantNamesAFileThatDoesNotOpen) {
    const std::string path = PackageBundlePath();
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "not a bundle" : "missing");
        if (exists) WritePackageBundle(TextBytes("not a zip"));
        log.Clear();
        loader->StartCoroutine(DownloadFromStreamingAssetsIOS(loader->Boot(), path));
        EXPECT_EQ(log.Errors(), std::vector<std::string>{"Bundle LoadFromFile failed. " + path});
        EXPECT_EQ(loader->GameInstance(), nullptr);
    }
    EXPECT_EQ(BundlesOpened(), 0u);
}

}  // namespace
}  // namespace bs::test
