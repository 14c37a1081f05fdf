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
    std::vector<std::string> LogLines() const { return Lines(ReadText(LogPath())); }
    std::string Stderr() const { return ReadText(work.Path() / "stderr.txt"); }

    static constexpr const char* kConfPath = "GameConf/hotUpdateConf_2.5.0.json";

    ContentServer server;
    TempDir package;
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
    EXPECT_GT(request["frame_completed"].get<int>(), request["frame_started"].get<int>());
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
    for (const auto& line : LogLines()) EXPECT_NE(line.rfind("error\t", 0), 0u) << line;
    // The stage itself says nothing; the program's last line says what failed.
    const auto errorLines = Lines(Stderr());
    ASSERT_FALSE(errorLines.empty());
    EXPECT_EQ(errorLines.back(), "bootshell run: halted; the last failed request: HTTP/1.1 404 Not Found (" +
                                     server.BaseUrl() + "/GameConf/hotUpdateConf_2.5.0.json)");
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
