// The guides in docs/ run as written: their ```sh blocks are taken from the markdown
// and run in order by bash in an empty folder, so a guide cannot drift from the
// program it describes.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

std::string Guide(const std::string& name) { return ReadText(std::filesystem::path(BS_SOURCE_DIR) / "docs" / name); }

// Every ```sh block, in order, as its text.
std::vector<std::string> Blocks(const std::string& markdown) {
    std::vector<std::string> blocks;
    bool inside = false;
    for (const std::string& line : Lines(markdown)) {
        if (!inside && line == "```sh") {
            inside = true;
            blocks.emplace_back();
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

// A loopback port that was free a moment ago, for the guides' port 8000, which
// another program on a shared machine may hold.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    const int port = ntohs(address.sin_port);
    close(s);
    return port;
}

class GuidesTest : public ::testing::Test {
protected:
    // Runs the guides' commands as one bash script in `work`; its exit status. The
    // script stops at the first failing command; a server it started in the
    // background is waited for (on wall time) before the next line, and stopped at
    // the end whatever happened.
    int RunGuides(const std::vector<std::string>& guides) {
        const std::string port = std::to_string(FreePort());
        std::string script = "set -euo pipefail\n"
                             "trap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n"
                             "export PATH=\"" + std::filesystem::path(BootshellPath()).parent_path().string() +
                             ":$PATH\"\n";
        const std::regex serve(R"(^bootshell serve .*&\s*$)", std::regex::multiline);
        for (const std::string& guide : guides)
            for (std::string block : Blocks(Guide(guide))) {
                block = std::regex_replace(block, std::regex("8000"), port);
                // Heredocs make a block one unit: it is shown, then run, whole.
                script += "cat <<'GUIDE_BLOCK'\n" + block + "GUIDE_BLOCK\n" + block;
                if (std::regex_search(block, serve))
                    script += "deadline=$((SECONDS + 60))\n"
                              "until (exec 3<>/dev/tcp/127.0.0.1/" + port + ") 2>/dev/null; do\n"
                              "  [ $SECONDS -lt $deadline ] || { echo 'the server did not start'; exit 1; }\n"
                              "  sleep 0.05\n"
                              "done\n";
            }
        const auto scriptPath = work.Path() / "guides.sh";
        std::ofstream(scriptPath) << script;
        const std::string command = "cd '" + (work.Path() / "game").string() + "' && bash '" + scriptPath.string() +
                                    "' > '" + OutputPath().string() + "' 2>&1";
        std::filesystem::create_directories(work.Path() / "game");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::path OutputPath() const { return work.Path() / "output.txt"; }
    std::string Output() const { return ReadText(OutputPath()); }
    // The boots' final lines, in order.
    std::vector<std::string> Boots() const {
        std::vector<std::string> boots;
        for (const std::string& line : Lines(Output()))
            if (line.rfind("started in ", 0) == 0 || line.rfind("halted ", 0) == 0) boots.push_back(line);
        return boots;
    }

    TempDir work;
};

TEST_F(GuidesTest, TheFirstGameGuideBootsColdThenWarm) {
    ASSERT_EQ(RunGuides({"first_game.md"}), 0) << Output();
    const auto boots = Boots();
    ASSERT_EQ(boots.size(), 2u) << Output();
    EXPECT_EQ(boots[0].find("from the data folder"), std::string::npos) << boots[0];
    EXPECT_NE(boots[1].find("2 files from the data folder; the game then ran 30 frames"), std::string::npos)
        << boots[1];
    EXPECT_NE(Output().find("MyGame started on Game"), std::string::npos) << Output();
}

TEST_F(GuidesTest, TheUpdateGuideShipsAMainVersionALibraryThenAVersionThenBootsFromAFolder) {
    ASSERT_EQ(RunGuides({"first_game.md", "shipping_an_update.md"}), 0) << Output();
    const auto boots = Boots();
    ASSERT_EQ(boots.size(), 7u) << Output();
    // mainversion: the metadata image stays cached, the main assembly is new.
    EXPECT_NE(boots[2].find("1 file from the data folder"), std::string::npos) << boots[2];
    // A library added, then changed, with the version kept: the library alone is downloaded.
    EXPECT_NE(boots[3].find("2 files from the data folder"), std::string::npos) << boots[3];
    EXPECT_NE(boots[4].find("2 files from the data folder"), std::string::npos) << boots[4];
    // version: every file again.
    EXPECT_EQ(boots[5].find("from the data folder"), std::string::npos) << boots[5];
    // The copied folder: the same release, all of it cached by now.
    EXPECT_NE(boots[6].find("3 files from the data folder"), std::string::npos) << boots[6];
    EXPECT_NE(Output().find("new      HotUpdate/1.0.1.1_MainCode.dll_"), std::string::npos) << Output();
    EXPECT_NE(Output().find("new      HotUpdate/1.0.1_GameLib.dll_"), std::string::npos) << Output();
}

TEST_F(GuidesTest, TheCiRecipeChecksTheStagingTreeBeforeItPublishesForUpload) {
    ASSERT_EQ(RunGuides({"first_game.md", "ci.md"}), 0) << Output();
    EXPECT_NE(Output().find("check passed: started in "), std::string::npos) << Output();
    const std::string report = ReadText(work.Path() / "game" / "check.json");
    EXPECT_NE(report.find("\"check\": \"passed\""), std::string::npos) << report;
}

}  // namespace
}  // namespace bs::test
