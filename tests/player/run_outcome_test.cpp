// What a person sees when `bootshell run` ends: one final line on standard error, and
// the report's exit code, reason, error count and per-request digest verdicts, for a
// boot that starts, halts, runs out of time or is interrupted.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/player/run_program_fixture.h"
#include "tests/support/content_server/refusing_port.h"
#include "tests/support/gzip/gzip_writer.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

// Brings `bootshell run` to each kind of ending and checks that the final line, the exit code and
// the report tell the same story. The cause is set up on the server before the run: a file left
// out, a port that refuses, changed bytes or a delayed answer. Exit code 0 stands for a start, 3
// for a halt, 4 for running out of time, and a signal gives its own code. The report is rewritten
// by later runs, so each test reads it before running again.
class RunOutcomeTest : public RunProgramTest {};

TEST_F(RunOutcomeTest, AMissingConfigurationNamesTheStageTheFileAndTheStatus) {
    EXPECT_EQ(Run(server.BaseUrl()), 3) << Stderr();
    // The base address already ends in a slash, so the address has two in a row, and the message
    // must show it exactly as requested.
    const std::string url = server.BaseUrl() + "/GameConf/hotUpdateConf_2.5.0.json";
    EXPECT_EQ(FinalLine(), "halted at the configuration stage: hotUpdateConf_2.5.0.json could not be fetched: HTTP 404 (" +
                               url + ")");
    const auto report = Report();
    EXPECT_EQ(report["exit_code"], 3);
    EXPECT_EQ(report["reason"]["stage"], "configuration");
    EXPECT_EQ(report["reason"]["file"], "hotUpdateConf_2.5.0.json");
    EXPECT_NE(report["reason"]["error"].get<std::string>().find("HTTP 404"), std::string::npos);
    // One error line: without --host the bridge finds no host, as off the device.
    EXPECT_EQ(report["errors"], 1);
    // The configuration is the first request of a boot. A null verdict means that no digest was
    // checked, which differs from "passed" and "failed".
    EXPECT_TRUE(report["requests"][0]["check"].is_null()) << "the configuration has no digest to pass";
}

TEST_F(RunOutcomeTest, AClosedPortSaysTheServerCouldNotBeReached) {
    RefusingPort closed;
    const std::string cdn = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/";
    EXPECT_EQ(Run(cdn), 3) << Stderr();
    // Only the start is fixed, since the text after it depends on how the connection failed. It is
    // compared with the error of the request further down instead.
    EXPECT_EQ(FinalLine().rfind("halted at the configuration stage: hotUpdateConf_2.5.0.json could not be fetched: ", 0),
              0u)
        << FinalLine();
    const auto report = Report();
    EXPECT_EQ(report["reason"]["stage"], "configuration");
    EXPECT_EQ(report["requests"][0]["class"], "ConnectionError");
    EXPECT_NE(report["reason"]["error"].get<std::string>().find(report["requests"][0]["error"].get<std::string>()),
              std::string::npos);
}

TEST_F(RunOutcomeTest, ADigestMismatchNamesTheAssemblyAndBothDigestsAndMarksTheRequest) {
    PublishExample();
    // The file keeps its published name, which carries the digest of the original bytes, while its
    // content is swapped below.
    const std::filesystem::path mainCode = PublishedFile("MainCode.dll");
    ASSERT_FALSE(mainCode.empty());
    const std::string text = "return {}";
    // The replacement is properly gzipped, so unpacking succeeds and the digest check is the step
    // that has to reject it.
    WriteText(mainCode, [&] {
        const Bytes packed = Gzip(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return std::string(packed.begin(), packed.end());
    }());
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0"), 3) << Stderr();

    const auto report = Report();
    // The name is version, assembly, then digest. "1.0.1_MainCode.dll_" is 19 characters long, so
    // the 32 characters from position 19 on are the expected digest.
    const std::string expected = mainCode.filename().string().substr(std::string("1.0.1_MainCode.dll_").size(), 32);
    EXPECT_EQ(report["reason"]["stage"], "code");
    EXPECT_EQ(report["reason"]["file"], mainCode.filename().string());
    EXPECT_EQ(FinalLine().rfind("halted at the code stage: MainCode.dll failed its digest check (expected " + expected +
                                    ", got ",
                                0),
              0u)
        << FinalLine();
    // The digest's line, and the bridge's for the missing host (no --host).
    EXPECT_EQ(report["errors"], 2);
    // Verdicts by file name, without the requests that had no digest to check. A name that is
    // missing reads as an empty string below and fails the comparison.
    std::map<std::string, std::string> checks;
    for (const auto& request : report["requests"])
        if (!request["check"].is_null()) checks[std::filesystem::path(request["url"].get<std::string>()).filename()] =
            request["check"];
    EXPECT_EQ(checks[mainCode.filename().string()], "failed") << report.dump(2);
    // The other assembly keeps its own verdict: one bad file must not mark the rest as failed.
    EXPECT_EQ(checks[PublishedFile("GameLib.dll").filename().string()], "passed") << report.dump(2);
}

TEST_F(RunOutcomeTest, AStartedRunSaysHowLongItTookAndWhereTheBytesCameFrom) {
    PublishExample();
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0"), 0) << Stderr();
    EXPECT_EQ(FinalLine().rfind("started in ", 0), 0u) << FinalLine();
    EXPECT_NE(FinalLine().find(" from the content server"), std::string::npos) << FinalLine();
    const auto report = Report();
    EXPECT_EQ(report["exit_code"], 0);
    EXPECT_FALSE(report.contains("reason"));
    // Of all requests, only the .bytes files under HotUpdate/ must have passed a digest check
    // here. Others may have no verdict.
    for (const auto& request : report["requests"]) {
        const std::string url = request["url"];
        if (url.find("/HotUpdate/") != std::string::npos && url.find(".bytes") != std::string::npos) {
            EXPECT_EQ(request["check"], "passed") << url;
        }
    }

    // Warm: the code comes from the data folder, unchecked.
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0"), 0) << Stderr();
    // RunArgs() names the same data folder for both runs, which is how the second one finds the
    // files of the first.
    EXPECT_NE(FinalLine().find(" files from the data folder"), std::string::npos) << FinalLine();
}

TEST_F(RunOutcomeTest, RunningOutOfTimeSaysWhatItWasWaitingFor) {
    // The file does exist, so the run ends because of the delay and not with a 404. The answer
    // takes 20 seconds and the run may last half a second.
    server.WriteFile("GameConf/hotUpdateConf_2.5.0.json", R"({"version": "2.5.1"})");
    server.Delay(kConfRequest, std::chrono::milliseconds(20000));
    EXPECT_EQ(Run(server.BaseUrl(), "2.5.0", {"--timeout", "0.5"}), 4) << Stderr();
    EXPECT_EQ(FinalLine(), "gave up after 0.5 s waiting for " + server.BaseUrl() + "/GameConf/hotUpdateConf_2.5.0.json");
    const auto report = Report();
    EXPECT_EQ(report["exit_code"], 4);
    EXPECT_EQ(report["limit"], "time");
    EXPECT_EQ(report["reason"]["stage"], "configuration");
    EXPECT_EQ(report["reason"]["file"], "hotUpdateConf_2.5.0.json");
}

TEST_F(RunOutcomeTest, CtrlCAndSigtermStillWriteTheReportAndTheFinalLine) {
    struct Case {
        int signal;
        int exitCode;
        const char* name;
    };
    // The codes follow the shell's custom of 128 plus the signal's number: 128 + 2 for SIGINT and
    // 128 + 15 for SIGTERM.
    for (const Case& c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}}) {
        SCOPED_TRACE(c.name);
        // Without this, the second round could read the first round's report and pass although the
        // program had written none.
        std::filesystem::remove(ReportPath());
        server.WriteFile("GameConf/hotUpdateConf_2.5.0.json", R"({"version": "2.5.1"})");
        server.Delay(kConfRequest, std::chrono::milliseconds(60000));
        // The log still holds the requests of the round before, so the wait below looks for growth
        // and not for a log that is merely not empty.
        const std::size_t before = server.RequestLog().size();
        // Started without waiting for its end, because the test has to send a signal while the
        // program runs. WaitBootshell() collects the exit code afterwards.
        const int pid = StartBootshell(RunArgs(server.BaseUrl(), "2.5.0", {"--timeout", kRunTimeoutSeconds}),
                                       StdoutPath(), StderrPath());
        ASSERT_GT(pid, 0);
        // Once the request has reached the server, the program is surely waiting for the delayed
        // answer. A signal sent earlier could meet it before the boot had begun, and the final
        // line would name no address.
        ASSERT_TRUE(WaitUntil([&] { return server.RequestLog().size() > before; }));
        kill(pid, c.signal);
        EXPECT_EQ(WaitBootshell(pid), c.exitCode) << Stderr();
        EXPECT_EQ(FinalLine().rfind(std::string("interrupted by ") + c.name + " after ", 0), 0u) << FinalLine();
        EXPECT_NE(FinalLine().find("waiting for " + server.BaseUrl() + "/GameConf/"), std::string::npos) << FinalLine();
        const auto report = Report();
        EXPECT_EQ(report["result"], "interrupted");
        EXPECT_EQ(report["exit_code"], c.exitCode);
        EXPECT_EQ(report["reason"]["stage"], "configuration");
    }
}

}  // namespace
}  // namespace bs::test
