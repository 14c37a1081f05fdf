// `bootshell run` as a child process against a loopback content server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

class BootshellRunTest : public ::testing::Test {
protected:
    // Runs the program with the arguments, its output going to files of the temporary
    // folder; returns its exit status (-1 when it did not exit normally).
    int Bootshell(const std::vector<std::string>& args) {
        return RunBootshell(args, work.Path() / "stdout.txt", work.Path() / "stderr.txt");
    }

    // `run` against the server with the test's folders, log and report, bounded by
    // wall time, and by `limit` (e.g. {"--max-frames", "3"}) when given.
    int Run(const std::vector<std::string>& limit = {"--timeout", kRunTimeoutSeconds}) {
        std::vector<std::string> args = {"run",
                                         "--cdn", server.BaseUrl(),
                                         "--package", package.Path().string(),
                                         "--data", DataFolder().string(),
                                         "--app-version", "2.5.0",
                                         "--log", LogPath().string(),
                                         "--report", ReportPath().string(),
                                         "--fps", "0"};
        args.insert(args.end(), limit.begin(), limit.end());
        return Bootshell(args);
    }

    std::filesystem::path DataFolder() const { return work.Path() / "data" / "nested"; }
    std::filesystem::path LogPath() const { return work.Path() / "run.log"; }
    std::filesystem::path ReportPath() const { return work.Path() / "report.json"; }
    nlohmann::json Report() const { return nlohmann::json::parse(ReadText(ReportPath())); }
    // The log's lines without their leading time stamp.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines = Lines(ReadText(LogPath()));
        for (std::string& line : lines) line.erase(0, line.find('\t') + 1);
        return lines;
    }
    std::string Stderr() const { return ReadText(work.Path() / "stderr.txt"); }

    static constexpr const char* kConfPath = "GameConf/hotUpdateConf_2.5.0.json";

    ContentServer server;
    PackageFolder package;
    TempDir work;
};

TEST_F(BootshellRunTest, AgainstAFolderWithOnlyAConfigurationItReadsItAndHalts) {
    const std::string conf = R"({"version": "2.5.1"})";
    server.WriteFile(kConfPath, conf);
    EXPECT_EQ(Run(), 3) << Stderr();

    const auto lines = LogLines();
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("info\tLoadDll Start Game"));
    EXPECT_TRUE(has("info\tGetMessage:" + nlohmann::json{{"channel", "desktop"}, {"path", server.BaseUrl()}}.dump()))
        << ReadText(LogPath());
    EXPECT_TRUE(has("info\tHotUpdateData Version:2.5.1"));

    const auto report = Report();
    EXPECT_EQ(report["result"], "halted");
    ASSERT_GE(report["requests"].size(), 1u);
    const auto& request = report["requests"][0];
    EXPECT_EQ(request["url"], "http://127.0.0.1:" + std::to_string(server.Port()) + "//GameConf/hotUpdateConf_2.5.0.json");
    EXPECT_EQ(request["class"], "Success");
    EXPECT_EQ(request["code"], 200);
    EXPECT_EQ(request["bytes"], conf.size());
    // Between two frames the player hands a finished transfer over at once: it may end
    // in the frame it started in.
    EXPECT_GE(request["frame_completed"].get<int>(), request["frame_started"].get<int>());
    EXPECT_GE(request["start_ms"].get<double>(), 0.0);
    EXPECT_GE(request["end_ms"].get<double>(), request["start_ms"].get<double>());
    EXPECT_LE(request["end_ms"].get<double>(), report["ms"].get<double>());
    // The manifest's address needs the configuration: two requests one after another
    // (the base bundle asked beside the manifest is cancelled unfinished at the halt).
    EXPECT_EQ(report["longest_chain"], 2) << report["requests"].dump();
    EXPECT_GT(report["frames"].get<int>(), 0);
    EXPECT_TRUE(report.contains("ms"));
    EXPECT_TRUE(std::filesystem::is_directory(DataFolder())) << "the data folder is created when missing";
}

TEST_F(BootshellRunTest, AMissingConfigurationHaltsAtTenPercent) {
    EXPECT_EQ(Run(), 3) << Stderr();
    const auto report = Report();
    EXPECT_EQ(report["result"], "halted");
    EXPECT_FLOAT_EQ(report["progress"].get<float>(), 0.1f);
    EXPECT_EQ(report["status"], "加载配置...");
    ASSERT_EQ(report["requests"].size(), 1u);
    EXPECT_EQ(report["requests"][0]["class"], "ProtocolError");
    EXPECT_EQ(report["requests"][0]["code"], 404);
    EXPECT_EQ(server.RequestLog(), (std::vector<std::string>{"//GameConf/hotUpdateConf_2.5.0.json"}));
    // The one error is the native bridge's: a run without --host has no activity.
    int bridgeErrors = 0;
    for (const auto& line : LogLines()) {
        if (line.find("no native host is attached") != std::string::npos) {
            ++bridgeErrors;
            continue;
        }
        EXPECT_NE(line.rfind("error\t", 0), 0u) << line;
    }
    EXPECT_EQ(bridgeErrors, 1);
}

TEST_F(BootshellRunTest, RunningOutOfFramesExitsWithFour) {
    server.WriteFile(kConfPath, R"({"version": "2.5.1"})");
    server.Delay("//GameConf/hotUpdateConf_2.5.0.json", std::chrono::milliseconds(2000));
    EXPECT_EQ(Run({"--max-frames", "3"}), 4) << Stderr();
    const auto report = Report();
    EXPECT_EQ(report["result"], "timeout");
    EXPECT_EQ(report["limit"], "frames");
    EXPECT_EQ(report["frames"], 3);
    EXPECT_FLOAT_EQ(report["progress"].get<float>(), 0.1f);
    ASSERT_EQ(report["requests"].size(), 1u);
    EXPECT_EQ(report["requests"][0]["class"], "InProgress");
    EXPECT_EQ(report["requests"][0]["frame_completed"], -1);
}

TEST_F(BootshellRunTest, RunningOutOfTimeExitsWithFourLongBeforeTheServerAnswers) {
    server.WriteFile(kConfPath, R"({"version": "2.5.1"})");
    server.Delay("//GameConf/hotUpdateConf_2.5.0.json", std::chrono::milliseconds(20000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({"--timeout", "0.5"}), 4) << Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the server's answer was awaited";
    const auto report = Report();
    EXPECT_EQ(report["result"], "timeout");
    EXPECT_EQ(report["limit"], "time");
    EXPECT_GE(report["ms"].get<double>(), 500.0);
    ASSERT_EQ(report["requests"].size(), 1u);
    EXPECT_EQ(report["requests"][0]["class"], "InProgress");
}

TEST_F(BootshellRunTest, TheReportSummarisesEveryFramesOwnWork) {
    server.WriteFile(kConfPath, R"({"version": "2.5.1"})");
    server.Delay("//GameConf/hotUpdateConf_2.5.0.json", std::chrono::milliseconds(200));
    EXPECT_EQ(Run(), 3) << Stderr();
    const auto report = Report();
    ASSERT_TRUE(report.contains("frame_ms")) << report.dump();
    const auto& frames = report["frame_ms"];
    const double p50 = frames["p50"], p99 = frames["p99"], max = frames["max"];
    EXPECT_GT(max, 0.0);
    EXPECT_LE(p50, p99);
    EXPECT_LE(p99, max);
    EXPECT_LE(frames["over_33"].get<std::int64_t>(), frames["over_16_7"].get<std::int64_t>());
    EXPECT_LE(frames["over_16_7"].get<std::int64_t>(), report["frames"].get<std::int64_t>());
    EXPECT_LT(max, report["ms"].get<double>()) << "a frame's own work, not the run";
    // The memory a boot began with, the most it held, and the scripts' share of it.
    const double start = report["memory_mb"]["start"], peak = report["memory_mb"]["peak"];
    const double scripts = report["memory_mb"]["scripts"];
    EXPECT_GT(start, 1.0);
    EXPECT_GE(peak, start);
    EXPECT_GT(scripts, 0.0);
    EXPECT_LT(scripts, peak);
}

TEST_F(BootshellRunTest, ThePeakMemoryIsTheRunsOwnNotThatOfTheProcessItWasStartedFrom) {
    server.WriteFile(kConfPath, R"({"version": "2.5.1"})");
    // A parent far larger than a run: the started program is a copy of it until it
    // replaces itself with bootshell.
    std::vector<std::uint8_t> ballast(384u << 20);
    for (std::size_t i = 0; i < ballast.size(); i += 4096) ballast[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Run(), 3) << Stderr();
    const auto report = Report();
    EXPECT_LT(report["memory_mb"]["peak"].get<double>(), 256.0) << report.dump();
    EXPECT_EQ(ballast[4096], 0u);
}

TEST_F(BootshellRunTest, HelpVersionAndBadArguments) {
    EXPECT_EQ(Bootshell({"--version"}), 0);
    EXPECT_NE(ReadText(work.Path() / "stdout.txt").find("bootshell "), std::string::npos);
    EXPECT_EQ(Bootshell({"run", "--help"}), 0);
    EXPECT_NE(ReadText(work.Path() / "stdout.txt").find("--max-frames"), std::string::npos);
    EXPECT_NE(Bootshell({"run", "--until", "forever"}), 0);
    EXPECT_NE(Bootshell({"run", "--fps", "-1"}), 0);
    EXPECT_NE(Bootshell({"run", "--timeout", "-1"}), 0);
}

}  // namespace
}  // namespace bs::test
