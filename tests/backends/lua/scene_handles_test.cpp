/*
 * Checks what a script can reach through self.gameObject and its transform: placement, hierarchy,
 * components and the messages for misuse. Each case supplies a few Lua lines, which are placed
 * between kPrelude and kPostlude to form the class Seer. The test loads that chunk, builds the
 * same small scene, attaches Seer to Panel and steps one frame so that OnStarted runs. The notes
 * must then match the case exactly and in order, and the error log must be empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "backends/lua/script_component.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "tests/backends/lua/script_fixture.h"

namespace bs::test {
namespace {

// Each case is the body of OnStarted of a script on "Panel", in this scene:
//   Root  at (10, 0, 0), turned 30 degrees about y
//     Panel  local (1, 2, 3), with a Text component
//       Button
// The body notes what it sees; V(v) writes a vector as "x,y,z" with one decimal. The
// button moves half the distance in its parent's space because the panel is scaled by 2.
struct Case {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* body;
    Strings notes;
};

constexpr const char* kPrelude = R"(
local function Z(n) return n == 0 and 0 or n end  -- no "-0.0"
local function V(v) return string.format("%.1f,%.1f,%.1f", Z(v.x), Z(v.y), Z(v.z)) end
local function Try(f) local ok, message = pcall(f); return ok and "ok" or message end
local Seer = {}
function Seer:OnStarted()
    local obj, t = self.gameObject, self.gameObject.transform
)";

// The leading line break keeps the closing end apart from the last statement of the body.
constexpr const char* kPostlude = R"(
end
return { Seer = Seer }
)";

const Case kCases[] = {
    {"LocalAndWorldPosition",
     R"(Probe.Note(V(t.localPosition)); Probe.Note(V(t.parent.position))
        t.localPosition = {x = 0, y = 0, z = 0}; Probe.Note(V(t.position))
        t.position = {10, 5, 0}; Probe.Note(V(t.localPosition)))",
     {"1.0,2.0,3.0", "10.0,0.0,0.0", "10.0,0.0,0.0", "0.0,5.0,0.0"}},
    {"RotationAsEulerAngles",
     R"(Probe.Note(V(t.eulerAngles)); Probe.Note(V(t.localEulerAngles))
        t.localEulerAngles = {x = 0, y = 15, z = 0}; Probe.Note(V(t.eulerAngles))
        t.eulerAngles = {x = 0, y = 0, z = 0}; Probe.Note(V(t.localEulerAngles)))",
     {"0.0,30.0,0.0", "0.0,0.0,0.0", "0.0,45.0,0.0", "0.0,-30.0,0.0"}},
    {"ScaleAndTranslate",
     R"(t.localScale = {x = 2, y = 2, z = 2}; Probe.Note(V(t.localScale))
        local button = t:Find("Button"); button:Translate({x = 0, y = 1, z = 0}); Probe.Note(V(button.localPosition)))",
     {"2.0,2.0,2.0", "0.0,0.5,0.0"}},
    {"ParentChildrenAndFind",
     R"(Probe.Note(t.parent.gameObject.name .. " " .. t.childCount .. " " .. t.children[1].gameObject.name)
        Probe.Note(t.parent:Find("Panel/Button").gameObject.name .. " " .. tostring(t:Find("Nope")))
        Probe.Note(GameObject.Find("Button").name .. " " .. tostring(GameObject.Find("Nobody")))
        local before = V(t.position)
        t.parent = nil
        Probe.Note(tostring(t.parent) .. " " .. tostring(before == V(t.position)))
        t:SetParent(GameObject.Find("Root"), false); Probe.Note(V(t.localPosition)))",
     {"Root 1 Button", "Button nil", "Button nil", "nil true", "12.4,2.0,2.1"}},
    {"ComponentsByKindAndClass",
     R"(local text = obj:GetComponent("Text")
        Probe.Note(text.kind .. " " .. tostring(text.enabled) .. " " .. text.gameObject.name)
        text.enabled = false
        Probe.Note(tostring(obj:GetComponent("Seer") == self) .. " " .. obj:GetComponent("ScriptComponent").className)
        Probe.Note(tostring(obj:GetComponent("Transform") ~= nil) .. " " .. tostring(obj:GetComponent("Light")))
        local added = obj:AddComponent("Text")
        Probe.Note(#obj:GetComponents("Text") .. " " .. tostring(added:IsAlive()) .. " " .. tostring(added)))",
     {"Text true Panel", "true Seer", "true nil", "2 true Text on 'Panel'"}},
    {"MistakesAreScriptErrorsAtTheirLine",
     R"(Probe.Note(Try(function() return obj.position end))
        Probe.Note(Try(function() t.position = 5 end))
        Probe.Note(Try(function() t.childCount = 3 end))
        Probe.Note(Try(function() t:Find("Button").parent = t:Find("Button") end))
        Probe.Note(Try(function() t.parent = "Root" end)))",
     {"Panel.dll:8: GameObject has no member 'position' (the placement is on .transform: position, eulerAngles, "
      "localScale, parent, ...)",
      "Panel.dll:9: position expects a vector such as {x = 1, y = 2, z = 3}, got number",
      "Panel.dll:10: Transform.childCount is read-only",
      "Panel.dll:11: cannot make 'Button' a child of itself or of its own child",
      "Panel.dll:12: parent expects a transform or a game object or nil, got string"}},
};

class SceneHandles : public ScriptFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(SceneHandles, AScriptReachesThePlacementAndComponents) {
    // Loaded before the component is added, so the class Seer can be found when Panel gets its
    // script.
    Load("Panel.dll", std::string(kPrelude) + GetParam().body + kPostlude);
    GameObject& root = GameObject::Create("Root");
    root.transform().localPosition = {10, 0, 0};
    root.transform().localRotation = Quaternion::FromEulerDegrees({0, 30, 0});
    GameObject& panel = GameObject::Create("Panel");
    // False keeps Panel's local values as they are; the position set next is therefore measured in
    // Root's turned space.
    panel.SetParent(&root, false);
    panel.transform().localPosition = {1, 2, 3};
    GameObject::Create("Button").SetParent(&panel, false);
    // Added before the script, so GetComponent("Text") finds this one and a further AddComponent
    // in the body brings the count to 2.
    panel.AddComponent<UIText>();
    panel.AddComponent<ScriptComponent>("Panel.dll", "Seer");
    Step();
    EXPECT_EQ(TakeNotes(), GetParam().notes);
    // An error that escapes a script method is logged, not thrown, so without this check a body
    // that broke off would show only as missing notes.
    EXPECT_EQ(log.Errors(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Cases, SceneHandles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });


}  // namespace
}  // namespace bs::test
