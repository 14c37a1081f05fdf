// The boot supervisor in the real window: the disconnect dialog's reconnect button,
// tapped where it is drawn, starts the boot again. A window loads the system's GL
// driver, so this test carries the window label with the other window tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/recovery_fixture.h"

namespace bs::test {
namespace {

namespace fs = std::filesystem;

TEST_F(RecoveryTest, TappingTheReconnectButtonInTheWindowStartsTheBootAgain) {
    Publish("1.0.1");
    // The boot and the supervisor's look at the address both get the 503: the dialog opens.
    server.FailWith("//GameConf/hotUpdateConf_1.0.0.json", 503, 2);
    const fs::path script = work.Path() / "tap.jsonl";
    // Taps again while the dialog is still up on a slow machine; once it is gone a
    // tap finds no button and is skipped.
    WriteText(script,
              "{\"time\": 0.5, \"click_label\": \"重新连接\"}\n"
              "{\"time\": 1.5, \"click_label\": \"重新连接\"}\n"
              "{\"time\": 3.0, \"click_label\": \"重新连接\"}\n"
              "{\"time\": 5.0, \"move\": [10, 10]}\n");
    std::vector<std::string> args = RunArgs("done");
    args.insert(args.begin() + 1, "--cdn");
    // The script, not the boot, ends the run.
    const auto until = std::find(args.begin(), args.end(), "--until");
    args.erase(until, until + 2);
    args.insert(args.end(), {"--input", script.string(), "--size", "1280x720"});
    EXPECT_EQ(Bootshell(args), kStarted) << Output();
    log = ReadText(work.Path() / "run.log");
    EXPECT_TRUE(Logged("UILoader Discconect!")) << log;
    EXPECT_TRUE(Logged("recovery: reconnecting")) << log;
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
}

}  // namespace
}  // namespace bs::test
