// What the command line says before anything starts: every option is checked up front,
// also before the example is published, ranges read as ranges, mistyped commands and
// options get the nearest name, and each command's messages carry its name once.
#include <gtest/gtest.h>


#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/player/run_program_fixture.h"

namespace bs::test {
namespace {

// Each test starts the program as a child process, then matches its exit status and fragments of
// what it printed. The output helpers are read straight after the run they judge, because a later
// check for absent text must not see an earlier run's message. Most cases fail on purpose; the
// last test also needs a publish that succeeds, to show that silence does not mean nothing was
// done.
class CommandLineTest : public RunProgramTest {};

TEST_F(CommandLineTest, EveryOptionIsCheckedBeforeTheBootOrTheExamplesPublication) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string says;
    };
    // Never created, so a file path under it has no parent folder; the first case expects the
    // message to name that folder as well as the file.
    const std::string missing = (work.Path() / "nonexist").string();
    // Status 1 goes with a well-formed path that cannot be used, 105 with a value whose text is
    // malformed or out of range.
    const Case cases[] = {
        {{"run", "--report", missing + "/r.json"}, 1, "--report " + missing + "/r.json: the folder " + missing + " does not exist"},
        {{"run", "--log", work.Path().string()}, 1, "--log " + work.Path().string() + ": is a folder"},
        {{"run", "--trace", missing + "/t.json"}, 1, "does not exist"},
        {{"run", "--screenshot", missing + "/s.png"}, 1, "does not exist"},
        {{"run", "--size", "1280*720"}, 105, "--size: wants WxH, e.g. 1280x720, not '1280*720'"},
        {{"run", "--click", "10,10"}, 105, "--click: wants X,Y@N"},
        {{"run", "--fps", "-5"}, 105, "--fps: wants a frame rate, a whole number of 0 or more, not '-5'"},
        {{"run", "--timeout", "1m"}, 105, "--timeout: wants seconds, a number of 0 or more, not '1m'"},
        {{"run", "--connect-timeout", "0"}, 105, "--connect-timeout: wants seconds, a number over 0, not '0'"},
        {{"check", "--for", "-1"}, 105, "--for: wants seconds, a number of 0 or more, not '-1'"},
        {{"publish", work.Path().string(), "--out", "o", "--sequence", "1.5"}, 105, "wants a sequence number, a whole number of 0 or more"},
    };
    // Twelve digits or more catch a printed 64-bit limit such as 9223372036854775807, while
    // 1280x720 passes. Paths quoted in a message are searched too.
    const std::regex longNumber("[0-9]{12,}");
    for (const Case& c : cases) {
        // Reads args[1], so every case needs at least two arguments.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        EXPECT_EQ(Bootshell(c.args), c.exit) << Stderr();
        EXPECT_NE(Stderr().find(c.says), std::string::npos) << Stderr();
        EXPECT_FALSE(std::regex_search(Stderr(), longNumber)) << "a range nobody reads: " << Stderr();
        // Without --cdn and --package, a run publishes and serves the example: not yet.
        EXPECT_EQ(Stderr().find("the example game, served at"), std::string::npos) << Stderr();
    }
}

TEST_F(CommandLineTest, AMistypedCommandOrOptionGetsTheNearestName) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The typos cover a dropped letter (pubish, --ot) and two swapped letters (--cnd, --fro). A
    // wrong option is reported under its command's name, a wrong command under the program's
    // alone.
    const Case cases[] = {
        {{"pubish"}, "bootshell: no command 'pubish'; did you mean publish?"},
        {{"publish", "src", "--ot", "o"}, "bootshell publish: no option --ot; did you mean --out?"},
        {{"run", "--cnd", "http://127.0.0.1:1/"}, "bootshell run: no option --cnd; did you mean --cdn?"},
        {{"check", "--fro", "2"}, "bootshell check: no option --fro; did you mean --for?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // A lower bound, so the exact status may vary, but 0, 1 and an abnormal end still fail.
        EXPECT_GE(Bootshell(c.args), 104);
        EXPECT_NE(Stderr().find(c.says), std::string::npos) << Stderr();
    }
    // Nothing near enough: no guess.
    EXPECT_GE(Bootshell({"frobnicate"}), 104);
    EXPECT_EQ(Stderr().find("did you mean"), std::string::npos) << Stderr();
}

TEST_F(CommandLineTest, PublishQuietPrintsNothingAndServeSaysItsNameOnce) {
    source.Save();
    EXPECT_EQ(Bootshell({"publish", source.Path().string(), "--out", server.Root().string(), "--cdn",
                         server.BaseUrl(), "-q"}),
              0)
        << Stderr();
    // Both streams must be empty, so moving the messages to stderr would not count as quiet.
    EXPECT_TRUE(ReadText(StdoutPath()).empty()) << ReadText(StdoutPath());
    EXPECT_TRUE(Stderr().empty()) << Stderr();
    EXPECT_TRUE(std::filesystem::exists(server.Root() / "GameConf" / "hotUpdateConf_1.0.0.json"));

    // The content server's port is taken.
    EXPECT_EQ(Bootshell({"serve", server.Root().string(), "--port", std::to_string(server.Port())}), 1);
    // rfind from position 0 matches only at the start, so a doubled "bootshell serve: " prefix
    // fails here.
    EXPECT_EQ(Stderr().rfind("bootshell serve: cannot listen on 127.0.0.1:", 0), 0u) << Stderr();

    EXPECT_EQ(Bootshell({"run", "--help"}), 0);
    EXPECT_EQ(ReadText(StdoutPath()).find("headless"), std::string::npos);
}

}  // namespace
}  // namespace bs::test
