// A boot killed in the middle of a download: the next boot asks only for the rest of
// the file, checks it whole and starts the game.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

TEST(InterruptedDownloadTest, ABootKilledMidDownloadIsContinuedByTheNextBoot) {
    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data, work;
    source.Save();
    const auto out = work.Path() / "out.txt";
    ASSERT_EQ(RunBootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl()), out, out),
              0)
        << ReadText(out);
    std::string fileName;
    for (const auto& entry : std::filesystem::directory_iterator(server.Root() / "HotUpdate"))
        if (entry.path().filename().string().rfind("1.0.1_MainCode.dll_", 0) == 0)
            fileName = entry.path().filename().string();
    ASSERT_FALSE(fileName.empty());
    const std::uintmax_t size = std::filesystem::file_size(server.Root() / "HotUpdate" / fileName);
    const std::filesystem::path partial = data.Path() / (fileName + ".part");

    // The code file comes a byte at a time; the boot is killed once part of it is on disk.
    server.Trickle("/HotUpdate/" + fileName, std::chrono::milliseconds(2));
    const std::string logPath = (work.Path() / "run.log").string();
    const auto args =
        RunArguments({.cdn = server.BaseUrl(), .package = package.Path().string(), .data = data.Path().string(), .log = logPath});
    const int pid = StartBootshell(args, out, out);
    ASSERT_GT(pid, 0);
    const bool partway = WaitUntil(
        [&] {
            std::error_code error;
            const auto onDisk = std::filesystem::file_size(partial, error);
            return !error && onDisk >= size / 4;
        },
        std::chrono::seconds(60));
    ::kill(pid, SIGKILL);
    WaitBootshell(pid);
    ASSERT_TRUE(partway) << ReadText(out);
    const std::uintmax_t onDisk = std::filesystem::file_size(partial);
    ASSERT_LT(onDisk, size);

    server.ClearFaults();
    const std::size_t before = server.RequestLog().size();
    ASSERT_EQ(RunBootshell(args, out, out), 0) << ReadText(out) << ReadText(logPath);
    const std::string log = ReadText(logPath);
    EXPECT_NE(log.find("Example game 1.0.1 started"), std::string::npos) << log;
    const auto targets = server.RequestLog();
    const auto ranges = server.RangeLog();
    int asked = 0;
    for (std::size_t i = before; i < targets.size(); ++i) {
        if (targets[i].find(fileName) == std::string::npos) continue;
        ++asked;
        // The rest only; the kill may land after a few more bytes reached the disk.
        EXPECT_TRUE(ranges[i].rfind("bytes=", 0) == 0) << ranges[i];
        EXPECT_GE(std::stoull(ranges[i].substr(6)), onDisk) << ranges[i];
    }
    EXPECT_EQ(asked, 1);
    EXPECT_NE(log.find("resumed at "), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(partial));
}

}  // namespace
}  // namespace bs::test
