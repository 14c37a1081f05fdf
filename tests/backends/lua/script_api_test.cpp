/*
 * Tests the bridge by which C++ offers modules of functions and properties to scripts, and scripts
 * hand callbacks back. The fixture registers a UILoader module whose functions store what they
 * receive in screen; the tests run chunks that use it and then inspect that record. Further cases
 * cover callbacks that fail or outlive their runtime, modules added, changed and removed while
 * scripts run, and the error texts for wrong arguments. Registration comes before a load whenever
 * the chunk uses the module at its top level.
 */
#include <gtest/gtest.h>

#include "backends/lua/script_component.h"
#include "tests/backends/lua/script_fixture.h"

namespace bs::test {
namespace {

// A stand-in for the loading screen's operations, as the shell binds them.
struct FakeLoadingScreen {
    std::vector<std::pair<float, std::string>> progress;
    // Empty until a script passes a function to Discconect.
    ScriptCallback reconnect;
    float slider = 0;
};

class ScriptApiTest : public ScriptFixture {
protected:
    // Runs before the test body, so the module exists for the first chunk loaded. The lambdas keep
    // this and touch screen only when a script calls them.
    ScriptApiTest() {
        // Script arguments count from 1. A property registered with one function can be read but
        // not assigned, as version shows. Scripts must use the names exactly as they are spelled
        // here.
        runtime.Api()
            .Module("UILoader")
            .Function("RefreshProgress",
                      [this](ScriptCall& call) {
                          // Both arguments are read before emplace_back is entered, so a bad one
                          // leaves progress untouched; ScriptApiMisuse checks for that.
                          screen.progress.emplace_back(static_cast<float>(call.Number(1)), call.Text(2));
                      })
            .Function("Discconect", [this](ScriptCall& call) { screen.reconnect = call.Callback(1); })
            .Property("progressValue", [this](ScriptCall& call) { call.Return(screen.slider); },
                      [this](ScriptCall& call) { screen.slider = static_cast<float>(call.Number(1)); })
            .Property("version", [](ScriptCall& call) { call.Return("1.0.0"); });
    }
    // Destroyed before the members of ScriptFixture, so a callback still held here is released
    // ahead of them.
    FakeLoadingScreen screen;
};

TEST_F(ScriptApiTest, AScriptCallsARegisteredFunctionWithItsArguments) {
    Load("Game.dll", R"(
        UILoader.RefreshProgress(0.5, "加载代码")
        UILoader:RefreshProgress(1, 2)
    )");
    ASSERT_EQ(screen.progress.size(), 2u);
    // 0.5 and 1 are exact as floats, so the pairs can be compared with plain equality.
    EXPECT_EQ(screen.progress[0], (std::pair<float, std::string>{0.5f, "加载代码"}));
    // Called with ':' the module itself is not an argument; a number is accepted as text.
    EXPECT_EQ(screen.progress[1], (std::pair<float, std::string>{1.0f, "2"}));
}

TEST_F(ScriptApiTest, AStoredCallbackIsCalledLaterWithAnInteger) {
    Load("Game.dll", R"(
        local Game = {}
        function Game:OnStarted()
            UILoader.Discconect(function(code) Probe.Note("reconnect " .. math.type(code) .. " " .. code) end)
        end
        return { Game = Game }
    )");
    GameObject::Create("Game").AddComponent<ScriptComponent>("Game.dll", "Game");
    // OnStarted runs in this step and hands over the function; the empty notes below show that
    // storing it does not call it.
    Step();
    ASSERT_TRUE(screen.reconnect);
    EXPECT_TRUE(TakeNotes().empty());
    EXPECT_TRUE(screen.reconnect(3));
    EXPECT_TRUE(screen.reconnect(4));
    // A C++ int arrives as a Lua integer. As a float, the first note would read "reconnect float
    // 3.0".
    EXPECT_EQ(TakeNotes(), (Strings{"reconnect integer 3", "reconnect integer 4"}));
}

TEST_F(ScriptApiTest, ACallbackThatRaisesIsLoggedAndReportsFailure) {
    Load("Game.dll", R"(
        UILoader.Discconect(function()
            error("server gone")
        end)
    )");
    EXPECT_FALSE(screen.reconnect());
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("Game.dll:3: server gone"), std::string::npos) << log.Errors()[0];
}

TEST_F(ScriptApiTest, ACallbackOutlivingItsRuntimeDoesNothing) {
    Load("Game.dll", "UILoader.Discconect(function() Probe.Note('called') end)");
    // A copy, so that it can be tested after the screen's own callback has been cleared.
    ScriptCallback kept = screen.reconnect;
    screen.reconnect = {};
    // The runtime is also held as a service, so dropping the holder is not enough; providing a new
    // one replaces that second owner.
    runtimeHolder.reset();
    ProvideService<HotUpdateRuntime>(std::make_shared<HotUpdateRuntime>());  // the old runtime is gone now
    // The callback notices that its runtime is gone: it tests as false, and calling it returns
    // false without running the script.
    EXPECT_FALSE(kept);
    EXPECT_FALSE(kept(1));
    EXPECT_TRUE(notes.empty());
}

// OnUpdate looks up Native anew each frame, so the four steps see four states: absent, registered,
// replaced and removed. That gives a note, "1001:login", "replaced" and a note again.
TEST_F(ScriptApiTest, RegistrationsAfterAnAssemblyLoadedAreVisibleToIt) {
    Load("Game.dll", R"(
        local Game = {}
        function Game:OnUpdate()
            if Native then Native.Send(1001, "login") else Probe.Note("no Native yet") end
        end
        return { Game = Game }
    )");
    GameObject::Create("Game").AddComponent<ScriptComponent>("Game.dll", "Game");
    Step();
    std::vector<std::string> sent;
    runtime.Api().Module("Native").Function("Send", [&](ScriptCall& call) {
        sent.push_back(std::to_string(call.Integer(1)) + ":" + call.Text(2));
    });
    Step();
    // Registering a name again replaces it for scripts at once.
    runtime.Api().Module("Native").Function("Send", [&](ScriptCall&) { sent.push_back("replaced"); });
    Step();
    runtime.Api().RemoveModule("Native");
    Step();
    EXPECT_EQ(sent, (Strings{"1001:login", "replaced"}));
    EXPECT_EQ(TakeNotes(), (Strings{"no Native yet", "no Native yet"}));
}

TEST_F(ScriptApiTest, PropertiesReadAndWriteThroughTheirFunctions) {
    // Set before the load, because the chunk reads the property at its top level. 0.25 is exact in
    // binary, so it prints as "0.25" after passing through a float.
    screen.slider = 0.25f;
    Load("Game.dll", R"(
        Probe.Note(tostring(UILoader.progressValue))
        UILoader.progressValue = 0.75
        Probe.Note(UILoader.version)
    )");
    EXPECT_EQ(TakeNotes(), (Strings{"0.25", "1.0.0"}));
    EXPECT_FLOAT_EQ(screen.slider, 0.75f);
}

struct MisuseCase {
    const char* what;
    const char* source;
    const char* expected;
};

class ScriptApiMisuse : public ScriptApiTest, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(ScriptApiMisuse, RaisesAScriptErrorAtTheCallingLine) {
    try {
        Load("Game.dll", GetParam().source);
        FAIL() << "no error for " << GetParam().what;
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
    }
    // Holds for each case: a call with one good and one bad argument must not be recorded in part.
    EXPECT_TRUE(screen.progress.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptApiMisuse,
    ::testing::Values(
        MisuseCase{"text for a number", "\nUILoader.RefreshProgress('half', 'x')",
                   "Game.dll:2: bad argument #1 to UILoader.RefreshProgress (number expected, got string)"},
        MisuseCase{"missing argument", "UILoader.RefreshProgress(0.5)",
                   "Game.dll:1: bad argument #2 to UILoader.RefreshProgress (string expected, got no value)"},
        MisuseCase{"table for a callback", "UILoader.Discconect({})",
                   "bad argument #1 to UILoader.Discconect (function expected, got table)"},
        MisuseCase{"read-only property", "UILoader.version = '2'", "Game.dll:1: cannot assign UILoader.version: it is read-only"},
        MisuseCase{"unknown member", "UILoader.Nope = 1", "cannot assign UILoader.Nope: it is not a property"},
        MisuseCase{"table for a text", "\nUILoader.RefreshProgress(0.1, {})",
                   "Game.dll:2: bad argument #2 to UILoader.RefreshProgress (string expected, got table)"}),
    [](const auto& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A float with a whole value is converted, so 2.0 arrives as 2, while 2.5 raises and makes the
// load fail. The argument is not rounded.
TEST_F(ScriptApiTest, AnIntegerArgumentRefusesAFraction) {
    std::vector<std::int64_t> codes;
    runtime.Api().Module("Native").Function("Send", [&](ScriptCall& call) { codes.push_back(call.Integer(1)); });
    Load("Game.dll", "Native.Send(1001); Native.Send(2.0)");
    EXPECT_EQ(codes, (std::vector<std::int64_t>{1001, 2}));
    EXPECT_THROW(Load("Other.dll", "Native.Send(2.5)"), Error);
}

TEST_F(ScriptApiTest, TheLogModuleWritesEachLevel) {
    Load("Game.dll", R"(
        Log.Info("LoadDll Start Game")
        Log.Warning("low memory", 12)
        Log.Error("boom")
    )");
    // Three entries exactly, so loading the chunk adds none of its own. Several arguments are
    // joined with tabs, as print does.
    ASSERT_EQ(log.Entries().size(), 3u);
    EXPECT_EQ(log.Entries()[0].type, LogType::Log);
    EXPECT_EQ(log.Entries()[0].message, "LoadDll Start Game");
    EXPECT_EQ(log.Entries()[1].type, LogType::Warning);
    EXPECT_EQ(log.Entries()[1].message, "low memory\t12");
    EXPECT_EQ(log.Entries()[2].type, LogType::Error);
    EXPECT_EQ(log.Entries()[2].message, "boom");
}

}  // namespace
}  // namespace bs::test
