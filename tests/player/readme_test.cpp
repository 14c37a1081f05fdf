// The README's table of run options and its exit codes say what `--help` says.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

// Holds the README against what the built program prints for --help. Each test runs the program
// through Help(), picks names or codes out of the help text with one regular expression and out of
// the README's table with another, and compares the two as sets. Order and repeats therefore do
// not matter, but an entry found on one side alone fails the test. The README is read from the
// source tree.
std::string Readme() { return ReadText(std::filesystem::path(BS_SOURCE_DIR) / "README.md"); }

class ReadmeTest : public ::testing::Test {
protected:
    // Both output streams go to the same file, so the text is found whichever stream the help is
    // printed to. A wrong exit code is recorded as a failure, but the text is still returned.
    std::string Help(const std::string& command) {
        EXPECT_EQ(RunBootshell({command, "--help"}, work.Path() / "help.txt", work.Path() / "help.txt"), 0);
        return ReadText(work.Path() / "help.txt");
    }
    TempDir work;
};

TEST_F(ReadmeTest, TheRunOptionTableNamesEveryOptionOfHelpAndNoOther) {
    std::set<std::string> inHelp;
    // Takes the long name after an indent of exactly two spaces and an optional short form: "
    // -x,--some-name" gives "--some-name". Wrapped description lines with a deeper indent do not
    // match.
    const std::regex helpOption(R"(^  (?:-\w,)?(--[a-z][a-z-]*))");
    for (const std::string& line : Lines(Help("run"))) {
        std::smatch m;
        if (std::regex_search(line, m, helpOption) && m[1] != "--help") inHelp.insert(m[1]);
    }
    std::set<std::string> inReadme;
    const std::string readme = Readme();
    const std::size_t table = readme.find("| option | meaning |");
    ASSERT_NE(table, std::string::npos);
    // The table ends at the first blank line. If it is the last thing in the README, find() gives
    // npos, the length stays larger than the rest, and substr() stops at the end.
    const std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
    // The leading newline keeps the header row out, since the header starts the text. A cell may
    // name several options, so each one in it is collected.
    const std::regex firstCell(R"(\n\| ([^|]*) \|)"), option(R"(--[a-z][a-z-]*)");
    for (auto row = std::sregex_iterator(rows.begin(), rows.end(), firstCell); row != std::sregex_iterator(); ++row) {
        const std::string cell = (*row)[1];
        for (auto o = std::sregex_iterator(cell.begin(), cell.end(), option); o != std::sregex_iterator(); ++o)
            inReadme.insert(o->str());
    }
    // Without this, a pattern that matched nothing on both sides would pass as two equal empty
    // sets.
    EXPECT_FALSE(inHelp.empty());
    EXPECT_EQ(inReadme, inHelp);
}

TEST_F(ReadmeTest, TheExitCodesOfEachCommandMatchItsHelp) {
    const std::string readme = Readme();
    for (const std::string command : {"run", "check", "publish", "serve"}) {
        SCOPED_TRACE(command);
        std::set<std::string> inHelp, inReadme;
        const std::string help = Help(command);
        const std::size_t footer = help.find("Exit codes:");
        ASSERT_NE(footer, std::string::npos) << help;
        // A code is a number or a range, indented by two spaces and followed by at least two, so "
        // 3  text" gives "3" and a range such as "4-6" stays one entry.
        const std::regex helpCode(R"(^  (\d+(?:-\d+)?)  )");
        for (const std::string& line : Lines(help.substr(footer))) {
            std::smatch m;
            if (std::regex_search(line, m, helpCode)) inHelp.insert(m[1]);
        }
        // A README row counts for a command only if its first cell is that command in backticks,
        // so "| `run` | 3 |" adds 3 to the set for run alone.
        const std::regex readmeCode("\\| `" + command + R"(` \| (\d+(?:-\d+)?) \|)");
        for (auto m = std::sregex_iterator(readme.begin(), readme.end(), readmeCode); m != std::sregex_iterator(); ++m)
            inReadme.insert((*m)[1]);
        EXPECT_FALSE(inHelp.empty());
        EXPECT_EQ(inReadme, inHelp);
    }
}

}  // namespace
}  // namespace bs::test
