// A release of many small metadata images: cold boots killed at any moment leave only
// whole copies under real names, the next boot starts the game, and a warm boot after it
// takes every image from the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/killed_boots.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

constexpr int kImages = 300;

std::size_t ImageRequests(const std::vector<std::string>& requests, std::size_t from) {
    std::size_t count = 0;
    for (std::size_t i = from; i < requests.size(); ++i)
        if (requests[i].find("_SmallMeta") != std::string::npos) ++count;
    return count;
}

TEST(ManySmallFilesTest, KilledColdBootsLeaveOnlyWholeCopiesAndAWarmBootDownloadsNoImage) {
    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data, work;
    source.settings["aotWebDlls"] = nlohmann::json::array();
    source.settings["aheadOfTimeAssemblies"] = nlohmann::json::array();
    std::mt19937 random(23);
    for (int i = 0; i < kImages; ++i) {
        const std::string name = "SmallMeta" + std::to_string(i) + ".dll";
        std::string image = "BSMETA1\n" + name + "\n";
        while (image.size() < 4096) image += "Field" + std::to_string(random() % 1000) + " ";
        WriteText(source.Path() / "metadata" / (name + ".bytes"), image);
        source.settings["aheadOfTimeAssemblies"].push_back(name);
        source.settings["aotWebDlls"].push_back({{"name", name}, {"image", "metadata/" + name + ".bytes"}});
    }
    source.Save();
    const auto out = work.Path() / "out.txt";
    ASSERT_EQ(RunBootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl()), out, out),
              0)
        << ReadText(out);
    const auto boot = RunArguments({.cdn = server.BaseUrl(), .package = package.Path().string(),
                                    .data = data.Path().string(), .log = (work.Path() / "run.log").string()});

    const int killed = KillColdBoots(boot, data.Path(), server.Root() / "HotUpdate", out, 8, 23, [&](int round) {
        ASSERT_EQ(RunBootshell(boot, out, out), 0) << "round " << round << ": " << ReadText(out);
        // The boot after the kill left every image trusted and whole: none is fetched again.
        const std::size_t before = server.RequestLog().size();
        ASSERT_EQ(RunBootshell(boot, out, out), 0) << "round " << round << ": " << ReadText(out);
        EXPECT_EQ(ImageRequests(server.RequestLog(), before), 0u) << "round " << round;
    });
    RecordProperty("kills_during_boot", killed);
    EXPECT_GE(killed, 2) << "kills should land while the boot runs";
}

}  // namespace
}  // namespace bs::test
