// Cold boots killed at any moment, also while files are stored and unpacked, never leave
// a damaged copy under a real name, and a boot with the same data folder starts the game.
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

// Text that packs about as well as code does, so unpacking it takes a while.
std::string Filler(std::size_t size) {
    std::mt19937 random(5);
    std::string text;
    while (text.size() < size) text += "local value" + std::to_string(random() % 100000) + " = nil\n";
    return text;
}

TEST(KilledBootTest, AKilledBootNeverLeavesADamagedCopyAndTheNextBootStartsTheGame) {
    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data, work;
    for (const char* code : {"code/GameLib.lua", "code/MainCode.lua"})
        WriteText(source.Path() / code, ReadText(source.Path() / code) + "\n--[==[\n" + Filler(12u << 20) + "]==]\n");
    source.Save();
    const auto out = work.Path() / "out.txt";
    ASSERT_EQ(RunBootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl()), out, out),
              0)
        << ReadText(out);
    const auto boot = RunArguments({.cdn = server.BaseUrl(), .package = package.Path().string(),
                                    .data = data.Path().string(), .log = (work.Path() / "run.log").string()});

    const int killed = KillColdBoots(boot, data.Path(), server.Root() / "HotUpdate", out, 12, 17, [&](int round) {
        ASSERT_EQ(RunBootshell(boot, out, out), 0) << "round " << round << ": " << ReadText(out);
    });
    RecordProperty("kills_during_boot", killed);
    EXPECT_GE(killed, 4) << "kills should land while the boot runs";
}

}  // namespace
}  // namespace bs::test
