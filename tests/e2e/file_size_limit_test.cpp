// A process file-size limit (ulimit -f) that a download passes: the write fails as a
// write, the run ends by its usual paths with its final line and its report, and is
// never killed by SIGXFSZ.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

// Runs bootshell with RLIMIT_FSIZE at `limit` bytes and SIGXFSZ as the system leaves it;
// the wait status.
int RunLimited(const std::vector<std::string>& args, rlim_t limit, const std::filesystem::path& output) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit bound{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &bound);
        ::signal(SIGXFSZ, SIG_DFL);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const std::string program = BootshellPath();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(FileSizeLimitTest, ADownloadPastTheLimitIsAWriteErrorAndTheRunStillReports) {
    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data, work;
    // A background animation of 400 kB of noise, over the limit of 200 kB.
    {
        std::ofstream big(source.Path() / "bundles/bganimation/noise.bin", std::ios::binary);
        std::uint32_t x = 7;
        for (int i = 0; i < 400 * 1024; ++i) {
            x = x * 1664525u + 1013904223u;
            big.put(static_cast<char>(x >> 24));
        }
    }
    source.Save();
    ASSERT_EQ(RunBootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl()),
                           work.Path() / "out.txt", work.Path() / "out.txt"),
              0);
    const std::string report = (work.Path() / "report.json").string();
    const int status = RunLimited(RunArguments({.cdn = server.BaseUrl(),
                                                .package = package.Path().string(),
                                                .data = data.Path().string(),
                                                .report = report}),
                                  200 * 1024, work.Path() / "run.txt");
    const std::string output = ReadText(work.Path() / "run.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
    // The bundle is optional: the game starts without it.
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("started in "), std::string::npos) << output;
    EXPECT_EQ(nlohmann::json::parse(ReadText(report))["result"], "started");
}

}  // namespace
}  // namespace bs::test
