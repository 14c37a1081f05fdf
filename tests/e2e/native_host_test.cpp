// The example game logs in through the native bridge, answered by the reference
// desktop host, through the built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

// Runs the built program with a host started through `sh`, then judges it by exit status, log text
// and, in one test, the requests a local content server received. Bootshell sends the program's
// output to two files in `work`, and Output joins them for failure messages. The program writes
// its own log to LogPath, which must be passed as `--log` for the later reads to find it. One test
// follows a login from request to reaction; the other lets the host supply the content address.
class NativeHostTest : public ::testing::Test {
protected:
    static std::string ReferenceHost(const std::string& arguments = "") {
        return std::string("sh ") + BS_REFERENCE_HOST + (arguments.empty() ? "" : " " + arguments);
    }
    int Bootshell(std::vector<std::string> args) {
        return RunBootshell(args, work.Path() / "stdout.txt", work.Path() / "stderr.txt");
    }
    std::string Output() const {
        return ReadText(work.Path() / "stdout.txt") + ReadText(work.Path() / "stderr.txt");
    }
    std::string LogPath() const { return (work.Path() / "run.log").string(); }

    TempDir work;
};

TEST_F(NativeHostTest, TheExampleGameLogsInAndTheLogShowsPayloadsOnlyWhenAskedTo) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        std::string loginAnswer;  // the inbound log line of the answer
        std::string identifier;   // the identifier's log line
        bool secretsLogged;
    };
    const std::string answer = R"(1001|{"code":0,"uid":"desktop-player","token":"tk-desktop-5e1f"})";
    // The masked sizes count the bytes hidden: the JSON after `1001|` is 59 bytes long and
    // `desktop-0000-0001` is 17. A changed answer from the host needs both its text and its size
    // updated here.
    const std::vector<Case> cases = {
        {"masked", {}, "Android2Velm: 1001|<59 bytes>", "Android2Velm GetUUID: <17 bytes>", false},
        {"full", {"--log-payloads"}, "Android2Velm: " + answer, "Android2Velm GetUUID: desktop-0000-0001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own data folder, so the second run does not start from what the first
        // one stored.
        std::vector<std::string> args = {"run", "--data", (work.Path() / c.name).string(), "--log", LogPath(),
                                         "--fps", "0", "--timeout", kRunTimeoutSeconds, "--until", "quit",
                                         "--host", ReferenceHost()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(Bootshell(args), 0) << Output();
        const std::vector<std::string> lines = Lines(ReadText(LogPath()));
        // Each log line starts with its time stamp and a tab.
        auto position = [&](const std::string& line) {
            // Drops the time stamp, so `<time>\tinfo\tX` is compared as `info\tX`. A missing line
            // gives -1, which can never be greater than `last` and so fails the check below.
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].substr(lines[i].find('\t') + 1) == line) return static_cast<int>(i);
            return -1;
        };
        // In this order: the request, the answer, the game's reaction, the identifier.
        const std::vector<std::string> expected = {
            "info\tExample game 1.0.1 started",
            "info\tVelm2Android: 1001 内容: callLoginSdk",
            "info\t" + c.loginAnswer,
            "info\tExample game: logged in as desktop-player (onLoginResult)",
            "info\t" + c.identifier,
            "info\tExample game: device identifier received (17 bytes), 1 host message(s) cached",
        };
        int last = -1;
        // Each line must stand after the one before it: positions 3, 7, 9 pass, while 3, 9, 7 fail
        // at the third. Other lines may stand between them.
        for (const std::string& line : expected) {
            const int at = position(line);
            EXPECT_GT(at, last) << line << "\n" << ReadText(LogPath());
            last = at;
        }
        const std::string log = ReadText(LogPath());
        // The whole log is searched, so a masked run fails if the token turns up in any line, not
        // just in the answer's.
        EXPECT_EQ(log.find("tk-desktop-5e1f") != std::string::npos, c.secretsLogged);
        EXPECT_EQ(log.find("desktop-0000-0001") != std::string::npos, c.secretsLogged);
        EXPECT_EQ(log.find("error\t"), std::string::npos) << log;
    }
}

TEST_F(NativeHostTest, TheHostsPathMessageStandsInForCdn) {
    ContentServer server;
    PackageFolder package;
    // No `--cdn` is passed; the address reaches the program through the host's `--path`. Nothing
    // has been published to the server, and the run is expected to end with status 3.
    ASSERT_EQ(Bootshell({"run", "--package", package.Path().string(), "--data", (work.Path() / "data").string(),
                         "--app-version", "2.5.0", "--log", LogPath(), "--fps", "0", "--timeout", kRunTimeoutSeconds,
                         "--host", ReferenceHost("--path " + server.BaseUrl())}),
              3)
        << Output();
    // The server may note the request just after it answered.
    EXPECT_TRUE(WaitUntil([&] { return !server.RequestLog().empty(); }, std::chrono::seconds(2))) << ReadText(LogPath());
    // Comparing the whole list also proves that there was just one request. Its name carries the
    // version given by `--app-version`, and its path starts with two slashes.
    EXPECT_EQ(server.RequestLog(), (std::vector<std::string>{"//GameConf/hotUpdateConf_2.5.0.json"}));
    EXPECT_NE(ReadText(LogPath()).find("GetMessage:{\"path\":\"" + server.BaseUrl() + "\",\"channel\":\"reference-host\"}"),
              std::string::npos);
}

}  // namespace
}  // namespace bs::test
