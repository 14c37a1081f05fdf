// The shell's script modules, called from chunks the hot-update runtime runs. A chunk's
// top level runs when it loads, so each test's script runs inside LoadAssembly.
#include <gtest/gtest.h>

#include <string_view>

#include "boot/script_bindings.h"
#include "debugger/debugger.h"
#include "platform/scene.h"
#include "tests/boot/hot_update_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

class ScriptBindingsTest : public HotUpdateFixture {
protected:
    ScriptBindingsTest() {
        runtime->Api().Module("Probe").Function("Note", [this](ScriptCall& call) { notes.push_back(call.Describe(1)); });
    }
    ~ScriptBindingsTest() override { engine.reset(); }

    void Run(std::string_view source) { runtime->LoadAssembly("Script" + std::to_string(++chunks) + ".dll", ToBytes(source)); }

    int chunks = 0;
    Strings notes;
};

TEST_F(ScriptBindingsTest, TheLoadingScreenIsDrivenFromAScript) {
    Run(R"(
        UILoader.SetActive(true)
        UILoader.RefreshProgress(0.4, "加载资源")
        UILoader.SetLockTips("维护中")
        Probe.Note(UILoader.progressValue)
        UILoader.progressValue = 0.75
        Probe.Note(UILoader.progressValue)
    )");
    EXPECT_EQ(StatusText(), "加载资源...");
    EXPECT_EQ(Screen()->lockTips, "维护中");
    EXPECT_FLOAT_EQ(Screen()->progressValue(), 0.75f);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_FLOAT_EQ(std::stof(notes[0]), 0.4f);

    Run("UILoader.SetActive(false)");
    EXPECT_FALSE(Screen()->gameObject().ActiveSelf());
}

TEST_F(ScriptBindingsTest, TheGameOpensSwitchesAndClosesTheDebugger) {
    Run(R"(
        Probe.Note(Debugger.AllowDebugging)
        Debugger.CreateInstance()
        Probe.Note(Debugger.AllowDebugging)
        Debugger.AllowDebugging = false
    )");
    ASSERT_NE(Debugger::Instance(), nullptr);
    EXPECT_FALSE(Debugger::Instance()->AllowDebugging);
    Run("Debugger.ForceDestory()");
    EXPECT_EQ(Debugger::Instance(), nullptr);
    Run("Debugger.ForceDestory()");  // nothing open: nothing to do
    EXPECT_EQ(notes, (Strings{"false", "true"}));
    EXPECT_THROW(Run("Debugger.AllowDebugging = true"), Error);
}

TEST_F(ScriptBindingsTest, TheDisconnectDialogCallsTheScriptBackOnReconnect) {
    Run(R"(
        UILoader:Discconect(function() Probe.Note("reconnect") end)
    )");
    ASSERT_TRUE(Screen()->DisconnectRoot->ActiveSelf());
    EXPECT_TRUE(notes.empty());
    Screen()->ReConnectBtn->Click();
    Screen()->ReConnectBtn->Click();
    EXPECT_EQ(notes, (Strings{"reconnect", "reconnect"}));
}

TEST_F(ScriptBindingsTest, TheLoaderAnswersWithItsBaseAndDoesNothingOnStartGameFalse) {
    Run(R"(
        Probe.Note(LoadDll.CDN)
        LoadDll.StartGame(false)
    )");
    EXPECT_EQ(notes, Strings{server.BaseUrl()});
    EXPECT_FALSE(log.Contains("LoadDll Start Game"));
}

TEST_F(ScriptBindingsTest, LoadAssemblyCSharpsReportsItsResultToTheScript) {
    const Bytes extra = ToBytes("return { Extra = {} }");
    L().hotUpdateData.version = "1.1";
    L().md5["Extra.dll.bytes"] = Md5Hex(extra);
    PutServer(VersionedFileName("1.1", "Extra.dll", Md5Hex(extra)), extra);
    Run(R"(
        LoadDll.LoadAssemblyCSharps(function(res) Probe.Note("extra " .. res) end, "Extra.dll")
        LoadDll.LoadAssemblyCSharps(function(res) Probe.Note("none " .. res) end)
    )");
    // The second request, with nothing configured, answers at once and replaces the first's callback.
    EXPECT_EQ(notes, Strings{"none 0"});
    Settle();
    EXPECT_TRUE(runtime->FindAssembly("Extra.dll"));

    Run(R"(LoadDll.LoadAssemblyCSharps(function(res) Probe.Note("missing " .. res) end, "Missing.dll"))");
    Settle();
    EXPECT_EQ(notes, (Strings{"none 0", "missing 1"}));
    EXPECT_EQ(log.Errors().size(), 1u);
}

TEST_F(ScriptBindingsTest, WithoutAComponentInTheSceneTheScriptGetsAClearError) {
    DestroyImmediate(Screen()->gameObject());
    try {
        Run("UILoader.RefreshProgress(0.5, 'x')");
        FAIL() << "the chunk should have raised";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("UILoader.RefreshProgress: no loading screen (UILoader) in the scene"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(ScriptBindingsTest, TheModulesFollowALoaderCreatedAgain) {
    DestroyImmediate(L().gameObject());
    LoadStartScene(StartSequence::Manually);
    Step();
    // The module reaches the new loader, never the destroyed one.
    Run(R"(LoadDll.LoadAssemblyCSharps(function(res) Probe.Note("loaded " .. res) end))");
    EXPECT_EQ(notes, Strings{"loaded 0"});
    EXPECT_TRUE(log.Errors().empty());
}

}  // namespace
}  // namespace bs::test
