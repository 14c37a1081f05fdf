// The forms of --cdn that `bootshell run` accepts, mends or refuses, and --until
// letting a booted game run on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/player/run_program_fixture.h"

namespace bs::test {
namespace {

// Runs the program with one option varied at a time and reads the exit code, standard error and
// the log. The address tests show what is mended before a boot and what is refused with exit code
// 1. The --until tests boot the published example and show when the run ends: at the start, after
// a number of frames, at a log text or at the timeout. The remaining tests cover the form of the
// log and of the progress output.
class RunOptionsTest : public RunProgramTest {
protected:
    std::string Log() const { return bs::test::ReadText(LogPath()); }
};

TEST_F(RunOptionsTest, ACdnWithoutItsFinalSlashBootsAsWithIt) {
    PublishExample();
    std::string cdn = server.BaseUrl();
    // The base address ends in a slash, and this takes it off.
    cdn.pop_back();
    EXPECT_EQ(Run(cdn, "1.0.0"), 0) << Stderr();
    // The path the game is given must have the slash again, so the address is mended for the game
    // too and not just for the downloads.
    EXPECT_NE(Log().find("GetMessage:{\"channel\":\"desktop\",\"path\":\"" + server.BaseUrl() + "\"}"), std::string::npos)
        << Log();
}

TEST_F(RunOptionsTest, APercentEncodedFileAddressReadsTheFolderItNames) {
    // The space in the folder's name is what makes the encoding matter: the site is published with
    // a plain space and then read through "%20". The address also lacks its final slash, so both
    // repairs are needed at once.
    const std::filesystem::path site = work.Path() / "my site";
    PublishExampleTo(site, "file://" + site.string() + "/");
    EXPECT_EQ(Run("file://" + work.Path().string() + "/my%20site", "1.0.0"), 0) << Stderr() << Log();
}

TEST_F(RunOptionsTest, AddressesThatAreNoContentServerAreRefusedWithAMessage) {
    struct Case {
        const char* cdn;
        const char* says;
    };
    // Each address breaks one rule: a scheme that is not supported, no scheme at all, an empty
    // host, a query, a file address with a host in front of the path, and an escape cut off after
    // one digit ("%2").
    const Case cases[] = {
        {"ftp://example.com/", "must start with http://, https:// or file://"},
        {"127.0.0.1:8000/", "must start with http://, https:// or file://"},
        {"http:///HotUpdate/", "names no host"},
        {"http://example.com/?v=1", "takes no query"},
        {"file://server/share/", "absolute path"},
        {"file:///tmp/a%2", "two hexadecimal digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cdn);
        EXPECT_EQ(Run(c.cdn), 1);
        EXPECT_NE(Stderr().find(c.says), std::string::npos) << Stderr();
        EXPECT_TRUE(server.RequestLog().empty());
    }
}

TEST_F(RunOptionsTest, APackageWithoutACdnSaysWhichBuiltInAddressTheBootUses) {
    // What the built-in address answers is outside the test's control, so only a non-zero exit is
    // expected, and the two short timeouts bound the wait. The message is what the test is about.
    EXPECT_NE(Bootshell({"run", "--package", package.Path().string(), "--data", (work.Path() / "data").string(),
                         "--fps", "0", "--timeout", "5", "--connect-timeout", "2"}),
              0);
    EXPECT_NE(Stderr().find("no --cdn given, so the boot uses the built-in content server address https://"),
              std::string::npos)
        << Stderr();
}

TEST_F(RunOptionsTest, UntilFramesLetsTheGameRunItsUpdates) {
    PublishExample();
    // The example game logs once it has run 60 frames.
    const std::string sixty = "has run 60 frames";
    // Extra arguments replace Run()'s default ones, so this run passes no --timeout. It goes first
    // because its log must lack the line that the later runs produce.
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0", {"--until", "done"}), 0) << Stderr();
    EXPECT_EQ(Log().find(sixty), std::string::npos) << "done stops in the frame the game's root object appears";

    // Seventy frames leave ten to spare beyond the sixtieth, where the example logs its line.
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0", {"--until", "frames:70"}), 0) << Stderr();
    EXPECT_NE(Log().find(sixty), std::string::npos) << Log();
    EXPECT_NE(FinalLine().find("; the game then ran 70 frames"), std::string::npos) << FinalLine();

    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0", {"--until", "log:" + sixty}), 0) << Stderr();
    EXPECT_NE(Log().find(sixty), std::string::npos) << Log();
    EXPECT_EQ(Report()["result"], "started");
}

TEST_F(RunOptionsTest, UntilALogTextThatNeverComesEndsAtTheTimeout) {
    PublishExample();
    // The boot itself succeeds, yet the exit code is 4, because the condition given to --until was
    // not met in the one second allowed.
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0", {"--until", "log:no such line", "--timeout", "1"}), 4) << Stderr();
    EXPECT_NE(FinalLine().find("gave up after 1.0 s with the game running"), std::string::npos) << FinalLine();
}

TEST_F(RunOptionsTest, UntilFormsThatAreNotUnderstoodAreRefused) {
    // In order: an unknown word, a missing count, a negative count, a count with a letter after
    // it, and an empty text. All give 105, unlike the refused addresses above, which give 1.
    for (const char* until : {"forever", "frames:", "frames:-1", "frames:1x", "log:"}) {
        SCOPED_TRACE(until);
        EXPECT_EQ(Bootshell({"run", "--until", until}), 105) << Stderr();
    }
}

}  // namespace
}  // namespace bs::test

namespace bs::test {
namespace {

TEST_F(RunOptionsTest, TheLogStampsEachLineAndKeepsAScriptsTraceback) {
    const std::filesystem::path main = source.Path() / "code" / "MainCode.lua";
    std::string code = bs::test::ReadText(main);
    // The newline is part of the searched text, so adding its length lands on the first line of
    // the body.
    const std::string update = "function Game:OnUpdate(deltaTime)\n";
    ASSERT_NE(code.find(update), std::string::npos);
    code.insert(code.find(update) + update.size(), "    error(\"the game tripped\")\n");
    WriteText(main, code);
    PublishExample();
    // A script error in an update does not end a run: the exit code stays 0 and the error shows in
    // the log and in the report's count. `bootshell check` fails on the same kind of error.
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0", {"--until", "frames:3"}), 0) << Stderr();

    bool traced = false;
    for (const std::string& line : Lines(Log())) {
        // The stamp is what stands before the first tab, and it may hold nothing but digits.
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, tab).find_first_not_of("0123456789"), std::string::npos) << line;
        // The pattern looks for a backslash followed by the letter n, not for a line break. The
        // traceback is kept on the line of its error in escaped form; a raw break would give lines
        // without a tab and stop the test at the assertion above.
        if (line.find("the game tripped") != std::string::npos && line.find("\\nstack traceback:") != std::string::npos)
            traced = true;
    }
    EXPECT_TRUE(traced) << Log();
    EXPECT_GE(Report()["errors"].get<int>(), 1);
}

TEST_F(RunOptionsTest, QuietPrintsOnlyTheFinalLineAndVerbosePrintsTheLog) {
    PublishExample();
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0", {"--quiet"}), 0) << Stderr();
    EXPECT_EQ(Lines(Stderr()).size(), 1u) << Stderr();
    EXPECT_EQ(FinalLine().rfind("started in ", 0), 0u);

    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0", {"--verbose"}), 0) << Stderr();
    // The tabs and the level show that the log's own line is printed, not a progress message.
    EXPECT_NE(Stderr().find("\tinfo\tLoadDll Start Game\n"), std::string::npos) << Stderr();
    EXPECT_EQ(FinalLine().rfind("started in ", 0), 0u);

    // The two options contradict each other, so giving both is an error.
    EXPECT_NE(Bootshell({"run", "--quiet", "--verbose"}), 0);
}

TEST_F(RunOptionsTest, APipeGetsPlainProgressLinesWithoutEscapes) {
    PublishExample();
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0"), 0) << Stderr();
    // Standard error goes to a file here, not to a terminal, so no escape character may appear,
    // and the progress text checked next has to end its own line.
    EXPECT_EQ(Stderr().find('\033'), std::string::npos) << Stderr();
    EXPECT_NE(Stderr().find("加载核心\n"), std::string::npos) << Stderr();
}

}  // namespace
}  // namespace bs::test
