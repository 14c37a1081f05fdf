// The built `bootshell run` against a content server whose configuration names a
// background picture, an animation bundle and a logo: what it requests on a first
// start, and what a second start with the same data folder no longer needs (the logo
// only asked whether it changed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot/hot_update_file.h"
#include "platform/digest.h"
#include "tests/support/pictures/test_png.h"
#include "tests/support/bundles/test_bundles.h"
#include "tests/support/boot/byte_outcome.h"
#include "tests/support/program/run_program.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"

namespace bs::test {
namespace {

constexpr const char* kVersion = "2.5.0";

class SplashRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped manifest, so the run gets past the picture stage; the metadata
        // image and base bundle let it go on to the game where the player can.
        const Bytes jniImage = ToBytes("BSMETA1\nVelmAndroidJni.dll\nil");
        PutFile(package.Path() / "Android" / (std::string("dll_") + kVersion + ".json"),
                ToBytes(R"({"VelmAndroidJni.dll.bytes": ")" + Md5Hex(jniImage) + R"("})"));
        PutFile(package.Path() / "Android" / VersionedFileName(kVersion, "VelmAndroidJni.dll", Md5Hex(jniImage)),
                jniImage);
        PutFile(package.Path() / "AssetBundles" / "base.bundle",
                MakeBundle({{"Game.prefab", TextBytes(R"({"name": "Game"})")}}));

        server.WriteFile("StreamingAssets/bg01.png", MakePng(4, 8));
        server.WriteFile("StreamingAssets/game_logo.png", MakePng(3, 2));
        server.WriteFile("ab/bg.bundle", AnimationBundle());
        const nlohmann::json conf = {{"version", kVersion},
                                     {"bundlesversion", kVersion},
                                     {"bgPath", "bg01.png"},
                                     {"bgabpath", server.BaseUrl() + "ab/bg.bundle"},
                                     {"bgabbundleName", "bg.bundle"},
                                     {"logo", true},
                                     {"cdn", server.BaseUrl()}};
        server.WriteFile(std::string("GameConf/hotUpdateConf_") + kVersion + ".json", conf.dump());
    }

    // Runs the built program with the test's folders; its exit status, -1 when it did
    // not exit normally. Frames are unbounded: an unpaced frame is no clock, and the
    // run ends by itself once the game started or the sequence halted.
    int Run() {
        const std::string out = (work.Path() / "stdout.txt").string();
        return RunBootshell(RunArguments({.cdn = server.BaseUrl(),
                                          .package = package.Path().string(),
                                          .data = (work.Path() / "data").string(),
                                          .appVersion = kVersion,
                                          .log = (work.Path() / "run.log").string(),
                                          .report = ReportPath().string()}),
                            out, out);
    }

    // The game started (0) or the sequence halted at a later stage (3), never out of frames.
    static bool Finished(int exitCode) { return exitCode == 0 || exitCode == 3; }

    std::filesystem::path ReportPath() const { return work.Path() / "report.json"; }
    std::string Text(const std::filesystem::path& path) const {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // How often the run's report lists each address.
    std::map<std::string, int> RequestCounts() const {
        std::map<std::string, int> counts;
        const auto report = nlohmann::json::parse(Text(ReportPath()));
        for (const auto& request : report["requests"]) ++counts[request["url"].get<std::string>()];
        return counts;
    }

    std::string Url(const std::string& relative) const { return server.BaseUrl() + relative; }

    ContentServer server;
    PackageFolder package;
    TempDir work;
};

TEST_F(SplashRunTest, TheFirstRunFetchesEachPictureAndTheBundleOnceAndTheSecondNeitherPictureNorBundle) {
    ASSERT_TRUE(Finished(Run())) << Text(work.Path() / "stdout.txt") << Text(work.Path() / "run.log");
    const auto first = RequestCounts();
    const std::string firstReport = Text(ReportPath());
    for (const char* relative : {"StreamingAssets/bg01.png", "ab/bg.bundle", "StreamingAssets/game_logo.png"})
        EXPECT_EQ(first.count(Url(relative)), 1u) << relative << "\n" << firstReport;
    for (const auto& [url, count] : first) EXPECT_EQ(count, 1) << url << "\n" << firstReport;
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "data" / "bg01.png"));
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "data" / "bg.bundle"));

    ASSERT_TRUE(Finished(Run())) << Text(work.Path() / "stdout.txt") << Text(work.Path() / "run.log");
    const auto second = RequestCounts();
    EXPECT_EQ(second.count(Url("StreamingAssets/bg01.png")), 0u);
    EXPECT_EQ(second.count(Url("ab/bg.bundle")), 0u);
    EXPECT_EQ(second.count(Url("StreamingAssets/game_logo.png")), 1u) << "the logo is asked whether it changed";
    // Kept whole while its requests are read: a loop over a member of a temporary would
    // read freed memory.
    const nlohmann::json secondReport = nlohmann::json::parse(Text(ReportPath()));
    for (const auto& request : secondReport["requests"])
        if (request["url"] == Url("StreamingAssets/game_logo.png")) {
            EXPECT_EQ(request["code"], 304);
        }
    const std::string log = Text(work.Path() / "run.log");
    EXPECT_NE(log.find("缓存中加载AB："), std::string::npos);
    EXPECT_NE(log.find("缓存persistentDataPath中加载 background："), std::string::npos);
    for (const char* failure : {"ERROR/", "connectError", "Bundle ", "logo not loaded", "refused"})
        EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
}

}  // namespace
}  // namespace bs::test
