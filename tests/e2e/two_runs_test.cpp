// Two runs on one data folder, as a phone restarting while the old process still dies:
// the second waits for the first, refuses after its stated wait with a clear line and
// a report, and goes ahead as soon as the first has gone, however it went.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

class TwoRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.Save();
        ASSERT_EQ(RunBootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl()),
                               work.Path() / "publish.txt", work.Path() / "publish.txt"),
                  0);
    }

    std::vector<std::string> Args(const std::string& name, std::vector<std::string> extra) const {
        std::vector<std::string> args = RunArguments({.cdn = server.BaseUrl(),
                                                      .package = package.Path().string(),
                                                      .data = data.Path().string(),
                                                      .report = (work.Path() / (name + ".json")).string()});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    int Start(const std::string& name, std::vector<std::string> extra) {
        return StartBootshell(Args(name, std::move(extra)), Out(name), Out(name));
    }
    std::filesystem::path Out(const std::string& name) const { return work.Path() / (name + ".txt"); }
    nlohmann::json Report(const std::string& name) const {
        return nlohmann::json::parse(ReadText(work.Path() / (name + ".json")));
    }
    // A run that holds the folder until it is stopped.
    int StartHolder(const std::string& name) {
        const int pid = Start(name, {"--until", "frames:100000000"});
        EXPECT_GT(pid, 0);
        // It holds the lock once it has written its process id into the lock file.
        EXPECT_TRUE(WaitUntil([&] {
            return ReadText(data.Path() / "bootshell.lock") == std::to_string(pid) + "\n";
        }));
        return pid;
    }

    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data;
    TempDir work;
};

TEST_F(TwoRunsTest, ASecondRunRefusesAfterItsWaitAndSaysWhoHoldsTheFolder) {
    const int first = StartHolder("first");
    const int second = RunBootshell(Args("second", {"--lock-wait", "0.3"}), Out("second"), Out("second"));
    EXPECT_EQ(second, 1) << ReadText(Out("second"));
    EXPECT_NE(ReadText(Out("second")).find("bootshell run: another run is using the data folder " +
                                           data.Path().string() + " (process " + std::to_string(first) +
                                           "); gave up after waiting 0.3 s for it to end"),
              std::string::npos)
        << ReadText(Out("second"));
    const nlohmann::json report = Report("second");
    EXPECT_EQ(report["exit_code"], 1);
    EXPECT_EQ(report["result"], "failed");
    EXPECT_EQ(report["reason"]["stage"], "setup");
    // The first run went on undisturbed; stopped, it still reports as usual.
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitBootshell(first), 143) << ReadText(Out("first"));
    EXPECT_EQ(Report("first")["result"], "interrupted");
}

TEST_F(TwoRunsTest, AWaitingRunStartsOnceTheFirstIsKilled) {
    const int first = StartHolder("first");
    const int second = Start("second", {"--lock-wait", "60"});
    ASSERT_GT(second, 0);
    // Killed outright, the first run leaves its lock file, but not the lock.
    ::kill(first, SIGKILL);
    WaitBootshell(first);
    EXPECT_EQ(WaitBootshell(second), 0) << ReadText(Out("second"));
    EXPECT_EQ(Report("second")["result"], "started");
}

}  // namespace
}  // namespace bs::test
