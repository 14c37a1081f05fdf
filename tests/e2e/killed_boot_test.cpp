// Cold boots killed at any moment, also while files are stored and unpacked, never leave
// a damaged copy under a real name, and a boot with the same data folder starts the game.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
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

    // A cold boot's own length, so the kills land across all of it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunBootshell(boot, out, out), 0) << ReadText(out);
    const auto length = std::chrono::steady_clock::now() - start;
    // Within the first two thirds of it: later boots of a busy machine may run faster
    // than the one measured, and a kill after the end tests nothing.
    std::uniform_int_distribution<long long> when(
        0, std::chrono::duration_cast<std::chrono::microseconds>(length).count() * 2 / 3);
    std::mt19937 random(17);

    int killed = 0;
    for (int round = 0; round < 12; ++round) {
        std::filesystem::remove_all(data.Path());
        std::filesystem::create_directories(data.Path());
        const int pid = StartBootshell(boot, out, out);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
        kill(pid, SIGKILL);
        killed += WaitBootshell(pid) == -1;
        // Every copy under a real name is the file the server holds, whole.
        for (const auto& entry : std::filesystem::directory_iterator(data.Path())) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".bytes" || name.rfind(".bs-write-", 0) == 0) continue;
            EXPECT_EQ(ReadBytes(entry.path()), ReadBytes(server.Root() / "HotUpdate" / name))
                << "round " << round << ": " << name << " is damaged";
        }
        ASSERT_EQ(RunBootshell(boot, out, out), 0) << "round " << round << ": " << ReadText(out);
    }
    RecordProperty("kills_during_boot", killed);
    EXPECT_GE(killed, 4) << "kills should land while the boot runs";
}

}  // namespace
}  // namespace bs::test
