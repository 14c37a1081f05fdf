// A boot killed in the middle of a download: the next boot asks only for the rest of
// the file, checks it whole and starts the game.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

class InterruptedDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.Save();
        ASSERT_EQ(RunBootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl()), out,
                               out),
                  0)
            << ReadText(out);
        for (const auto& entry : std::filesystem::directory_iterator(server.Root() / "HotUpdate"))
            if (entry.path().filename().string().rfind("1.0.1_MainCode.dll_", 0) == 0)
                fileName = entry.path().filename().string();
        ASSERT_FALSE(fileName.empty());
        size = std::filesystem::file_size(server.Root() / "HotUpdate" / fileName);
        partial = data.Path() / (fileName + ".part");
    }

    // The code file comes a byte at a time; the boot is killed once part of it is on
    // disk. What is on disk then.
    std::uintmax_t KillPartway() {
        server.Trickle("/HotUpdate/" + fileName, std::chrono::milliseconds(2));
        const int pid = StartBootshell(args, out, out);
        EXPECT_GT(pid, 0);
        const bool partway = WaitUntil(
            [&] {
                std::error_code error;
                const auto onDisk = std::filesystem::file_size(partial, error);
                return !error && onDisk >= size / 4;
            },
            std::chrono::seconds(60));
        ::kill(pid, SIGKILL);
        WaitBootshell(pid);
        EXPECT_TRUE(partway) << ReadText(out);
        const std::uintmax_t onDisk = std::filesystem::file_size(partial);
        EXPECT_LT(onDisk, size);
        server.ClearFaults();
        return onDisk;
    }

    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data, work;
    const std::filesystem::path out = work.Path() / "out.txt";
    const std::string logPath = (work.Path() / "run.log").string();
    const std::string reportPath = (work.Path() / "report.json").string();
    std::vector<std::string> args = RunArguments({.cdn = server.BaseUrl(),
                                                  .package = package.Path().string(),
                                                  .data = data.Path().string(),
                                                  .log = logPath,
                                                  .report = reportPath});
    std::string fileName;
    std::uintmax_t size = 0;
    std::filesystem::path partial;
};

TEST_F(InterruptedDownloadTest, ABootKilledMidDownloadIsContinuedByTheNextBoot) {
    const std::uintmax_t onDisk = KillPartway();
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

// The bytes on disk changed under the same validator: the continuation fails its check,
// the file is fetched whole, and the report says so of each request.
TEST_F(InterruptedDownloadTest, ASplicedContinuationIsFetchedWholeAndItsRowSaysItFailed) {
    KillPartway();
    {
        std::fstream file(partial, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1);
        file.put('\x7f');
    }
    ASSERT_EQ(RunBootshell(args, out, out), 0) << ReadText(out) << ReadText(logPath);
    std::vector<std::pair<long, std::string>> rows;
    const auto report = nlohmann::json::parse(ReadText(reportPath));
    for (const auto& request : report["requests"])
        if (request["url"].get<std::string>().find(fileName) != std::string::npos)
            rows.emplace_back(request["code"].get<long>(), request["check"].get<std::string>());
    EXPECT_EQ(rows, (std::vector<std::pair<long, std::string>>{{206, "failed"}, {200, "passed"}}))
        << ReadText(reportPath);
}

}  // namespace
}  // namespace bs::test
