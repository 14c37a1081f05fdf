/*
 * Follows a ScriptComponent through its life: finding its class, creating the instance, and
 * passing the object's notifications and host messages on to Lua methods. Attaching or
 * instantiating gives OnCreated and OnEnabled at once, while OnStarted and OnUpdate wait for Step.
 * Most tests load a chunk, attach a class from it, step some frames and compare the notes. Errors
 * in a script or in finding a class go to the log instead of being thrown, so the failure tests
 * read log.Errors().
 */
#include <gtest/gtest.h>

#include "backends/lua/script_component.h"
#include "platform/ui.h"
#include "tests/backends/lua/script_fixture.h"

namespace bs::test {
namespace {

// Notes every notification it receives, with the object's name where it helps.
constexpr const char* kRecorderChunk = R"(
local Recorder = {}
function Recorder:OnCreated() Probe.Note("created " .. self.gameObject.name) end
function Recorder:OnEnabled() Probe.Note("enabled") end
function Recorder:OnStarted() Probe.Note("started") end
function Recorder:OnUpdate(dt) Probe.Note(string.format("update %.4f", dt)) end
function Recorder:OnDisabled() Probe.Note("disabled") end
function Recorder:OnDestroyed() Probe.Note("destroyed") end
function Recorder:Ping(text) Probe.Note("ping " .. text) end
return { Recorder = Recorder }
)";

// Names the assembly and the class as plain text, so it can be parsed while neither exists yet.
constexpr const char* kTemplate = R"({
  "name": "Player",
  "components": [ {"kind": "ScriptComponent", "fields": {"assembly": "MainCode.dll", "className": "Recorder"}} ]
})";

using ScriptComponents = ScriptFixture;

TEST_F(ScriptComponents, ATemplateParsedBeforeTheAssemblyLoadsGetsItsClassAndNotifications) {
    // Parsing does not look for the class; that happens in Instantiate, by which time the assembly
    // is loaded.
    auto tmpl = Template::Parse(kTemplate, "player");
    Load("MainCode.dll", kRecorderChunk);
    GameObject& player = Instantiate(*tmpl);
    EXPECT_EQ(TakeNotes(), (Strings{"created Player", "enabled"}));

    Step();
    // The first frame gives OnStarted and then OnUpdate; later frames give OnUpdate alone. 0.0167
    // is one sixtieth of a second rounded to four decimals.
    EXPECT_EQ(TakeNotes(), (Strings{"started", "update 0.0167"}));
    Step();
    EXPECT_EQ(TakeNotes(), (Strings{"update 0.0167"}));

    // The step after this adds no update, because the object is inactive. Destroying it then gives
    // "destroyed" without a second "disabled".
    player.SetActive(false);
    Step();
    DestroyImmediate(player);
    EXPECT_EQ(TakeNotes(), (Strings{"disabled", "destroyed"}));
}

TEST_F(ScriptComponents, AddComponentWithAnyAssemblyFindsTheOnlyDefiningOne) {
    Load("MainCode.dll", kRecorderChunk);
    GameObject& object = GameObject::Create("Added");
    // An empty assembly name searches the loaded assemblies for the class. The instance exists as
    // soon as this returns, before a frame has run.
    auto& script = object.AddComponent<ScriptComponent>("", "Recorder");
    EXPECT_TRUE(script.HasInstance());
    Step();
    EXPECT_EQ(TakeNotes(), (Strings{"created Added", "enabled", "started", "update 0.0167"}));
}

TEST_F(ScriptComponents, TheScriptDrivesItsObjectThroughTheHandle) {
    // The script switches its own object off from inside OnStarted, so OnDisabled has to reach an
    // instance whose start has not finished. The name is noted first, which fixes the order of the
    // two notes.
    Load("Toggle.dll", R"(
        local Toggle = {}
        function Toggle:OnStarted()
            Probe.Note(self.gameObject:Name() .. " " .. tostring(self.gameObject:ActiveSelf()))
            self.gameObject:SetActive(false)
        end
        function Toggle:OnDisabled() Probe.Note("disabled by myself") end
        return { Toggle = Toggle }
    )");
    GameObject& object = GameObject::Create("Lamp");
    object.AddComponent<ScriptComponent>("Toggle.dll", "Toggle");
    Step();
    EXPECT_EQ(TakeNotes(), (Strings{"Lamp true", "disabled by myself"}));
    EXPECT_FALSE(object.ActiveSelf());
}

TEST_F(ScriptComponents, AScriptAttachesAComponentKindByNameAndAnUnknownKindIsAScriptError) {
    // The pcall keeps the unknown kind from ending OnStarted, so the message can be noted rather
    // than logged. "Text" is the kind name under which UIText is attached.
    Load("Attach.dll", R"(
        local Attach = {}
        function Attach:OnStarted()
            self.gameObject:AddComponent("Text")
            local ok, message = pcall(function() self.gameObject:AddComponent("NoSuchKind") end)
            Probe.Note(tostring(ok) .. " " .. tostring(message))
        end
        return { Attach = Attach }
    )");
    GameObject& object = GameObject::Create("Sign");
    object.AddComponent<ScriptComponent>("Attach.dll", "Attach");
    Step();
    EXPECT_NE(object.GetComponent<UIText>(), nullptr);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("false"), std::string::npos);
    EXPECT_NE(notes[0].find("unknown component kind 'NoSuchKind'"), std::string::npos) << notes[0];
}

TEST_F(ScriptComponents, AnErrorInOnUpdateIsLoggedWithItsLocationAndTheNextFrameRuns) {
    Load("Faulty.dll", R"(
        local Faulty = { frames = 0 }
        function Faulty:OnUpdate(dt)
            self.frames = self.frames + 1
            Probe.Note("frame " .. self.frames)
            if self.frames == 1 then
                error("lost the ball")
            end
        end
        return { Faulty = Faulty }
    )");
    GameObject::Create("Pitch").AddComponent<ScriptComponent>("Faulty.dll", "Faulty");
    Step();
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0], "ScriptComponent Faulty.OnUpdate on 'Pitch': Faulty.dll:7: lost the ball");
    Step();
    EXPECT_EQ(TakeNotes(), (Strings{"frame 1", "frame 2"}));
    EXPECT_EQ(log.Errors().size(), 1u);
}

TEST_F(ScriptComponents, AnUnknownClassIsLoggedOnceAndTheComponentStaysIdle) {
    Load("MainCode.dll", kRecorderChunk);
    auto tmpl = Template::Parse(R"({"name": "Ghost", "components": [
        {"kind": "ScriptComponent", "fields": {"assembly": "MainCode.dll", "className": "Missing"}}]})",
                                "ghost");
    GameObject& ghost = Instantiate(*tmpl);
    // Three frames and a switch off and on give chances to look for the class again; the single
    // log entry shows that the failure is not reported anew.
    Step(3);
    ghost.SetActive(false);
    ghost.SetActive(true);
    EXPECT_EQ(log.Errors(), (Strings{"ScriptComponent on 'Ghost': class 'Missing' is not defined by a loaded "
                                     "assembly 'MainCode.dll'"}));
    EXPECT_FALSE(ghost.GetComponent<ScriptComponent>()->HasInstance());
    EXPECT_TRUE(TakeNotes().empty());
}

TEST_F(ScriptComponents, AClassDefinedByTwoAssembliesNeedsTheAssemblyNamed) {
    Load("A.dll", kRecorderChunk);
    Load("B.dll", kRecorderChunk);
    // With no assembly named, the two Recorder classes cannot be told apart, so the component gets
    // an error and no instance. That is why the notes at the end mention only "Named".
    GameObject::Create("Either").AddComponent<ScriptComponent>("", "Recorder");
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("defined by both A.dll and B.dll"), std::string::npos);
    GameObject::Create("Named").AddComponent<ScriptComponent>("B.dll", "Recorder");
    EXPECT_EQ(TakeNotes(), (Strings{"created Named", "enabled"}));
}

TEST_F(ScriptComponents, HostMessagesCallTheMethodOfThatName) {
    Load("MainCode.dll", kRecorderChunk);
    GameObject::Create("Receiver").AddComponent<ScriptComponent>("MainCode.dll", "Recorder");
    Step();
    // Clears the notes of creation and the first frame, leaving just what the messages and the
    // next step cause.
    TakeNotes();
    SendMessage("Receiver", "Ping", "hello");
    SendMessage("Receiver", "NoSuchMethod", "x");
    Step();
    // The message reaches Ping ahead of the next OnUpdate. The unknown method is logged as an
    // error and does not stop that frame.
    EXPECT_EQ(TakeNotes(), (Strings{"ping hello", "update 0.0167"}));
    EXPECT_EQ(log.Errors(), (Strings{"SendMessage NoSuchMethod has no receiver on 'Receiver'"}));
}

TEST_F(ScriptComponents, AHandleToADestroyedObjectRaisesAScriptErrorInsteadOfCrashing) {
    // Both classes sit in one chunk, so Asker can read the handle that Keeper stored in its class
    // table. The table keeps the handle, not the object, which C++ destroys before Asker runs.
    Load("Keeper.dll", R"(
        local Keeper = {}
        function Keeper:OnCreated() Keeper.kept = self.gameObject end
        local Asker = {}
        function Asker:OnUpdate() Probe.Note(tostring(Keeper.kept:IsAlive())); Keeper.kept:SetActive(true) end
        return { Keeper = Keeper, Asker = Asker }
    )");
    GameObject& kept = GameObject::Create("Kept");
    kept.AddComponent<ScriptComponent>("Keeper.dll", "Keeper");
    DestroyImmediate(kept);
    GameObject::Create("Asker").AddComponent<ScriptComponent>("Keeper.dll", "Asker");
    Step();
    // IsAlive can still be asked of a handle whose object is gone; SetActive on the same line then
    // raises, which gives the one logged error.
    EXPECT_EQ(TakeNotes(), (Strings{"false"}));
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("Keeper.dll:5: the game object was destroyed"), std::string::npos) << log.Errors()[0];
}

}  // namespace
}  // namespace bs::test
