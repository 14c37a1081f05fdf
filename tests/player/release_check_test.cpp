// `bootshell check` as a release gate in CI: a clean release passes, and each thing a
// release must not ship with fails it (exit 2) with one "problem:" line that says what
// went wrong; the report tells the game's script errors from the shell's and from the
// expected hostless line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/player/run_program_fixture.h"

namespace bs::test {
namespace {

// Runs `bootshell check` on a published copy of the example game and judges it by exit code,
// standard error and the JSON report, which have to agree. A test spoils the release at one of two
// points: BreakMethod() edits the Lua source and must come before PublishExample(), while
// Overwrite() edits the published tree and must come after it. Check() then runs the program, and
// Problems() reads the lines of that latest run.
class ReleaseCheckTest : public RunProgramTest {
protected:
    // The extra arguments go after the standard ones. No --data folder is passed, which the cold
    // boot test relies on: the two checks it makes share only what is named here.
    int Check(const std::vector<std::string>& extra = {}, const std::string& seconds = "0.3") {
        std::vector<std::string> args = {"check",    "--cdn",    server.BaseUrl(), "--package", package.Path().string(),
                                         "--report", ReportPath().string(), "--log", LogPath().string(),
                                         "--fps",    "0",        "--for", seconds};
        args.insert(args.end(), extra.begin(), extra.end());
        return Bootshell(args);
    }
    // Cuts the nine characters of "problem: " off, so "problem: shell error: x" comes back as
    // "shell error: x" and callers can compare from its first character.
    std::vector<std::string> Problems() const {
        std::vector<std::string> problems;
        for (const std::string& line : Lines(Stderr()))
            if (line.rfind("problem: ", 0) == 0) problems.push_back(line.substr(9));
        return problems;
    }
    // Inserts a line at the start of a method of the example's main class.
    void BreakMethod(const std::string& method, const std::string& line) {
        const std::filesystem::path main = source.Path() / "code" / "MainCode.lua";
        std::string code = ReadText(main);
        // The opening bracket closes the name, so asking for "OnStart" cannot land in "OnStarted".
        const std::string head = "function Game:" + method + "(";
        const std::size_t at = code.find(head);
        ASSERT_NE(at, std::string::npos) << method;
        // The line goes in after the first newline that follows the method's head, which makes it
        // the first statement of the body. This needs the whole parameter list to be on the line
        // of the head.
        code.insert(code.find('\n', at) + 1, "    " + line + "\n");
        WriteText(main, code);
    }
    void Overwrite(const std::filesystem::path& file, const std::string& bytes) {
        // Writing to a wrong path would create a file that the game never reads, and the case
        // would then fail for a misleading reason.
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        WriteText(file, bytes);
    }
};

TEST_F(ReleaseCheckTest, ACleanReleasePassesAndTheHostlessLineIsNoProblem) {
    PublishExample();
    EXPECT_EQ(Check(), 0) << Stderr();
    // rfind() with position 0 can only match at the very start, so this is a test for a prefix.
    EXPECT_EQ(FinalLine().rfind("check passed: started in ", 0), 0u) << Stderr();
    EXPECT_TRUE(Problems().empty()) << Stderr();
    const auto report = Report();
    EXPECT_EQ(report["exit_code"], 0);
    EXPECT_EQ(report["check"], "passed");
    EXPECT_TRUE(report["problems"].empty());
    EXPECT_TRUE(report["error_lines"]["script"].empty()) << report.dump(2);
    EXPECT_TRUE(report["error_lines"]["shell"].empty()) << report.dump(2);
    // The example logs in through the bridge, which no host answers on the desktop.
    EXPECT_GE(report["error_lines"]["hostless"].get<int>(), 1);
    // The total includes the hostless lines, so a release that passes still reports errors above
    // zero. A passed check must not be read as "errors is 0".
    EXPECT_EQ(report["errors"].get<int>(), report["error_lines"]["hostless"].get<int>());
}

TEST_F(ReleaseCheckTest, EachFaultOfAReleaseFailsTheCheckWithALineThatSaysIt) {
    // A case spoils the source or the published files. The function it does not need is nullptr,
    // which makes an empty std::function that tests as false and is skipped.
    struct Case {
        const char* name;
        std::function<void()> breakIt;  // before publishing
        std::function<void()> damage;   // after publishing
        // Compared with the text after "problem: " from its first character, while `says` may
        // stand anywhere in that same line.
        const char* problem;                             // the start of one problem line
        const char* says;                                // and a part of it
        const char* errorKind;                           // the report's error_lines key it lands in, or ""
    };
    // The first three cases fail in the game's script, the other three in what the server hands
    // out. The halted stage and the missing file have an empty errorKind, so they are looked for
    // among the problems alone and not under error_lines.
    const Case cases[] = {
        {"a script error in the game's start", [this] { BreakMethod("OnStarted", "error(\"the start tripped\")"); },
         nullptr, "script error: ScriptComponent Game.OnStarted", "the start tripped", "script"},
        {"a script error after the start", [this] { BreakMethod("OnUpdate", "if self.frames == 5 then error(\"frame five\") end"); },
         nullptr, "script error: ", "frame five", "script"},
        {"an error the game logs itself", [this] { BreakMethod("OnStarted", "Log.Error(\"the save is gone\")"); },
         nullptr, "script error: the save is gone", "the save is gone", "script"},
        {"a halted stage", nullptr,
         [this] { Overwrite(PublishedFile("MainCode.dll"), "tampered"); },
         "halted at the code stage: ", "MainCode.dll", ""},
        {"a refused picture", nullptr,
         [this] { Overwrite(server.Root() / "StreamingAssets" / "bg01.png", "not a picture"); },
         "shell error: ", "bg01.png", "shell"},
        {"a file the server does not have", nullptr,
         [this] { std::filesystem::remove(server.Root() / "StreamingAssets" / "game_logo.png"); },
         "game_logo.png could not be fetched: HTTP 404", "game_logo.png", ""},
    };
    const std::filesystem::path main = source.Path() / "code" / "MainCode.lua";
    // Kept so that each round can put the unbroken script back. Otherwise the faults would pile up
    // and a later case could fail through an earlier one's error.
    const std::string code = ReadText(main);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(main, code);
        if (c.breakIt) c.breakIt();
        // Has to stand between the two hooks: it publishes what breakIt changed and writes the
        // files that damage then spoils.
        PublishExample();
        if (c.damage) c.damage();
        EXPECT_EQ(Check(), 2) << Stderr();
        EXPECT_EQ(FinalLine().rfind("check failed: ", 0), 0u) << Stderr();
        bool found = false;
        // One fault may give several problem lines, so it is enough that one of them has both the
        // expected start and the expected part.
        for (const std::string& problem : Problems())
            found = found || (problem.rfind(c.problem, 0) == 0 && problem.find(c.says) != std::string::npos);
        EXPECT_TRUE(found) << Stderr();
        const auto report = Report();
        EXPECT_EQ(report["exit_code"], 2);
        EXPECT_EQ(report["check"], "failed");
        // The report must list as many problems as were printed, so neither output may drop one.
        EXPECT_EQ(report["problems"].size(), Problems().size());
        // Tests the first character, which is the terminating zero for "", so those cases skip the
        // lookup.
        if (*c.errorKind) {
            bool listed = false;
            for (const auto& line : report["error_lines"][c.errorKind])
                listed = listed || line.get<std::string>().find(c.says) != std::string::npos;
            EXPECT_TRUE(listed) << report["error_lines"].dump(2);
        }
    }
}

TEST_F(ReleaseCheckTest, ACheckBootsColdInAFolderOfItsOwnAndNeedsATimeoutLongerThanItsRun) {
    PublishExample();
    EXPECT_EQ(Check(), 0) << Stderr();
    EXPECT_EQ(Check(), 0) << Stderr();
    // Both downloaded the code: neither found the other's copy.
    int mainDownloads = 0;
    // The server outlives both checks, so its log holds the requests of the two together. Each
    // match adds 1: two cold boots give 2, while a second check that reused the first one's copy
    // would leave it at 1.
    for (const std::string& path : server.RequestLog())
        mainDownloads += path.find("/HotUpdate/1.0.1_MainCode.dll_") != std::string::npos;
    EXPECT_EQ(mainDownloads, 2);

    // A run of 10 seconds cannot fit in a timeout of 5, so the check is refused with exit code 1
    // and not reported as a failed release, which would be 2.
    EXPECT_EQ(Check({"--timeout", "5"}, "10"), 1);
    EXPECT_NE(Stderr().find("longer than --for"), std::string::npos) << Stderr();
    EXPECT_EQ(Bootshell({"check", "--until", "done"}), 109) << "a check decides when it stops";
}

}  // namespace
}  // namespace bs::test
