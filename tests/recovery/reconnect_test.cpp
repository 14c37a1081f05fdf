// The disconnect dialog the supervisor opens after a boot the network stopped: its
// reconnect button starts the boot again, and only the button does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "recovery/boot_supervisor.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

// Each test sets its faults on the server, loads the start scene, sends the server's address and
// then steps the shell until the awaited state is reached.
class ReconnectTest : public ShellFixture {
protected:
    // With no automatic retries, the first network failure leads straight to the dialog.
    void SetUp() override {
        WriteTextFile("Android/recovery.json", R"({"enabled": true, "automaticRetries": 0})");
    }
    void WriteTextFile(const std::string& relative, const std::string& text) {
        const auto path = packageFolder.Path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // Counts exact matches only. The path has the same double slash as the one given to FailWith.
    long ConfigurationRequests() const {
        const auto paths = RequestPaths();
        return std::count(paths.begin(), paths.end(), "//GameConf/hotUpdateConf_1.0.0.json");
    }
};

TEST_F(ReconnectTest, TheReconnectButtonStartsTheBootAgain) {
    // The file is in place from the start, so only the injected 503 keeps the boot from its
    // configuration.
    server.WriteFile("GameConf/hotUpdateConf_1.0.0.json", R"({"version": "1.0.0"})");
    server.FailWith("//GameConf/hotUpdateConf_1.0.0.json", 503);
    LoadStartScene();
    SendPath(server.BaseUrl());
    // The screen and its dialog may not exist during the first steps, so each pointer is tested
    // before use.
    ASSERT_TRUE(StepUntil([&] { return Screen() && Screen()->DisconnectRoot && Screen()->DisconnectRoot->ActiveSelf(); }));
    ASSERT_TRUE(StepUntilHalted());
    // Stops here if no action was recorded, since the next lines dereference it.
    ASSERT_TRUE(BootSupervisor::LastAction());
    EXPECT_EQ(BootSupervisor::LastAction()->action, "dialog");
    EXPECT_EQ(BootSupervisor::LastAction()->kind, "network");
    // The dialog waits: nothing is asked for again until the player taps.
    const long before = ConfigurationRequests();
    StepFor(std::chrono::milliseconds(300));
    EXPECT_EQ(ConfigurationRequests(), before);

    // The fault must go before the click, or the new boot would meet the 503 again.
    server.ClearFaults();
    Screen()->ReConnectBtn->Click();
    ASSERT_TRUE(StepUntil([&] { return log.Contains("HotUpdateData Version:1.0.0"); }));
    // Exactly one more request shows that one click started one boot.
    EXPECT_EQ(ConfigurationRequests(), before + 1);
    EXPECT_FALSE(Screen()->DisconnectRoot->ActiveSelf());
    EXPECT_TRUE(log.Contains("recovery: reconnecting"));
}

TEST_F(ReconnectTest, WithoutTheSwitchTheDialogNeverOpens) {
    // Takes away the file SetUp wrote, before the scene loads.
    std::filesystem::remove(packageFolder.Path() / "Android/recovery.json");
    server.FailWith("//GameConf/hotUpdateConf_1.0.0.json", 503);
    LoadStartScene();
    SendPath(server.BaseUrl());
    // The same 503 still halts the boot, but no dialog appears to wait for.
    ASSERT_TRUE(StepUntilHalted());
    EXPECT_FALSE(Screen()->DisconnectRoot->ActiveSelf());
    EXPECT_FALSE(BootSupervisor::Instance());
    EXPECT_FALSE(log.Contains("recovery: "));
}

}  // namespace
}  // namespace bs::test
