// What each inspector draws, and the actions and gathered values a user relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "debugger/debugger_colors.h"
#include "platform/error.h"
#include "platform/scene.h"
#include "platform/template.h"
#include "tests/debugger/inspector_fixture.h"

namespace bs::test {
namespace {

using namespace debugger_colors;

// Goes through the inspectors and checks what they draw, how they colour it, and what their
// buttons, toggles and sliders do to the component. A test builds objects on the test engine,
// binds one inspector with Inspect, which draws a first pass, then queues input and calls Draw.
// Results are read either from the component or from the widgets of the last pass, looked up by
// text. Some values are gathered when the inspector is bound and others are read on each pass, so
// several tests bind again after changing the object.
class InspectorsTest : public InspectorFixture {
protected:
    // The texts of the labels, buttons and toggles of the last pass, in order.
    std::vector<std::string> Texts() const {
        // Text fields, spaces and layout groups are left out, so an edited value never shows up
        // here: the Animator gives "Enabled" and "Speed: " but not the number beside it.
        std::vector<std::string> texts;
        for (const auto& w : gui->Widgets())
            if (w.kind == WidgetKind::Label || w.kind == WidgetKind::Button || w.kind == WidgetKind::RepeatButton ||
                w.kind == WidgetKind::Toggle)
                texts.push_back(w.text);
        return texts;
    }
};

// Counts messages sent to its object, whatever their name or argument, so one counter sums up
// several listeners. The comma expression raises the count first and then yields true.
struct Receiver : Component {
    int calls = 0;
    bool ReceiveMessage(std::string_view, const std::string&) override { return ++calls, true; }
};

TEST_F(InspectorsTest, EachInspectorDrawsItsSettingsInOrder) {
    struct Case {
        const char* name;
        std::function<void(GameObject&)> inspect;
        std::vector<std::string> expected;
    };
    // Hands its argument back unchanged, so wrapping a lambda in it has no effect on what the case
    // runs.
    auto on = [](auto make) { return make; };
    // The lists are compared whole, so an added, dropped or reordered label, button or toggle in
    // an inspector fails its case. Kinds such as MeshFilter, TextMesh and the transforms are
    // expected to have no "Enabled" toggle.
    const std::vector<Case> cases{
        {"Animator", on([this](GameObject& o) { Inspect<DebuggerAnimator>(o.AddComponent<Animator>()); }),
         {"Enabled", "Speed: "}},
        {"AudioSource",
         on([this](GameObject& o) { Inspect<DebuggerAudioSource>(o.AddComponent<AudioSource>()); }),
         {"Enabled", "Clip: ", "None", "Play", "Replay", "Stop", "Mute", "Loop", "Volume: "}},
        {"Button", on([this](GameObject& o) { Inspect<DebuggerButton>(o.AddComponent<UIButton>()); }),
         {"Enabled", "Interactable", "OnClick Event Count: 0", "OnClick"}},
        {"Camera", on([this](GameObject& o) { Inspect<DebuggerCamera>(o.AddComponent<Camera>()); }),
         {"Enabled", "Clear Flags: ", "Skybox", "SolidColor", "Depth", "Nothing", "Field Of View: ", "Depth: "}},
        {"Image", on([this](GameObject& o) { Inspect<DebuggerImage>(o.AddComponent<UIImage>()); }),
         {"Enabled", "Raycast Target", "Fill Amount: ", "Fill Center"}},
        {"InputField",
         on([this](GameObject& o) { Inspect<DebuggerInputField>(o.AddComponent<UIInputField>()); }),
         {"Enabled", "Interactable", "Read Only", "Text: ", "Character Limit: ", "Content Type: ", "Standard",
          "Autocorrected", "IntegerNumber", "DecimalNumber", "Alphanumeric", "Name", "EmailAddress", "Password", "Pin",
          "Custom", "Line Type: ", "SingleLine", "MultiLineSubmit", "MultiLineNewline"}},
        {"Light", on([this](GameObject& o) { Inspect<DebuggerLight>(o.AddComponent<Light>()); }),
         {"Enabled", "Type: Point", "Intensity: ", "Range: ", "Spot Angle: ", "Shadow: ", "None", "Hard", "Soft"}},
        {"MeshFilter",
         on([this](GameObject& o) { Inspect<DebuggerMeshFilter>(o.AddComponent<MeshFilter>()); }),
         {"Mesh: None", "Vertex Count: 0"}},
        {"MeshRenderer",
         on([this](GameObject& o) { Inspect<DebuggerMeshRenderer>(o.AddComponent<MeshRenderer>()); }),
         {"Enabled", "Receive Shadows", "Cast Shadows: ", "Off", "On", "TwoSided", "ShadowsOnly"}},
        {"ParticleSystem",
         on([this](GameObject& o) {
             // Playing on awake is switched off before the inspector is bound, so that the
             // expected list is that of an idle system with the "Play" button and no particles.
             auto& p = o.AddComponent<ParticleSystem>();
             p.Main().Values().playOnAwake = false;
             Inspect<DebuggerParticleSystem>(p);
         }),
         {"Play", "Restart", "Stop", "Particles: 0", "Loop"}},
        {"RectTransform",
         on([this](GameObject& o) { Inspect<DebuggerRectTransform>(o.AddComponent<RectTransform>()); }),
         {"ChildCount: 0", "Position:", "Rotation:", "Scale:", "AnchoredPosition:", "SizeDelta:"}},
        {"SkinnedMeshRenderer",
         on([this](GameObject& o) {
             Inspect<DebuggerSkinnedMeshRenderer>(o.AddComponent<SkinnedMeshRenderer>());
         }),
         {"Enabled", "Receive Shadows", "Cast Shadows: ", "Off", "On", "TwoSided", "ShadowsOnly", "Bones: 0"}},
        {"Slider", on([this](GameObject& o) { Inspect<DebuggerSlider>(o.AddComponent<UISlider>()); }),
         {"Enabled", "Interactable", "Value: "}},
        {"Text", on([this](GameObject& o) { Inspect<DebuggerText>(o.AddComponent<UIText>()); }),
         {"Enabled", "Raycast Target", "Text: ", "Font Style: ", "Normal", "Bold", "Italic", "BoldAndItalic",
          "Font Size: ", "Line Spacing: ", "Rich Text"}},
        {"TextMesh", on([this](GameObject& o) { Inspect<DebuggerTextMesh>(o.AddComponent<TextMesh>()); }),
         {"Text: ", "Offset Z: ", "Character Size: ", "Line Spacing: ", "Tab Size: ", "Font Size: "}},
        {"Toggle", on([this](GameObject& o) { Inspect<DebuggerToggle>(o.AddComponent<UIToggle>()); }),
         {"Enabled", "Interactable", "Is On", "OnValueChanged Event Count: 0", "OnValueChanged"}},
        {"Transform", on([this](GameObject& o) { Inspect<DebuggerTransform>(o.transform()); }),
         {"ChildCount: 0", "Position:", "Rotation:", "Scale:", "x-", "x+", "y-", "y+", "z-", "z+"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an object of its own, and Inspect replaces the inspector of the case
        // before. The last pass therefore holds the widgets of a single inspector.
        c.inspect(GameObject::Create(c.name));
        EXPECT_EQ(Texts(), c.expected);
    }
}

TEST_F(InspectorsTest, ADisabledComponentsWholeInspectorIsGrey) {
    auto& source = GameObject::Create().AddComponent<AudioSource>();
    source.SetEnabled(false);
    Inspect<DebuggerAudioSource>(source);
    const auto& widgets = gui->Widgets();
    // Without this, an inspector that drew nothing would pass the colour loop with nothing
    // compared.
    ASSERT_FALSE(widgets.empty());
    for (const auto& w : widgets) EXPECT_EQ(w.contentColor, kGrey) << WidgetKindName(w.kind) << " " << w.text;
    gui->Click("Enabled");
    // The first pass takes the click in, and the second draws every widget with the component
    // enabled from the start.
    Draw(2);
    EXPECT_TRUE(source.Enabled());
    EXPECT_EQ(Widget("Replay").contentColor, kWhite);
}

TEST_F(InspectorsTest, ListenersAreListedWithTheirTargetAndMethodAndTheInvokeButtonNeedsOne) {
    auto& shop = GameObject::Create("Shop");
    auto& receiver = shop.AddComponent<Receiver>();
    auto& gone = GameObject::Create("Gone");
    auto& button = GameObject::Create("Buy").AddComponent<UIButton>();
    Inspect<DebuggerButton>(button);
    // With no listener the invoke button is drawn but disabled, and the queued click on it must
    // have no effect.
    EXPECT_FALSE(Widget("OnClick").enabled) << "count 0";
    gui->Click("OnClick");
    Draw();
    EXPECT_EQ(receiver.calls, 0);

    button.onClick.AddPersistentListener(shop, "Close");
    // Binds again after the list has changed, so the checks below hold whether the inspector takes
    // the listeners in at binding or on each pass.
    Inspect<DebuggerButton>(button);
    EXPECT_NE(gui->Find("OnClick Event Count: 1"), nullptr);
    EXPECT_TRUE(Widget("OnClick").enabled);
    EXPECT_NE(gui->Find("1: Shop / Close()"), nullptr);

    button.onClick.AddPersistentListener(shop, "Open");
    button.onClick.AddPersistentListener(gone, "Track");
    // The listener stays in the list and keeps its number although its target is destroyed. From
    // here on `gone` refers to a destroyed object and must not be used.
    DestroyImmediate(gone);
    Inspect<DebuggerButton>(button);
    EXPECT_NE(gui->Find("2: Shop / Open()"), nullptr);
    EXPECT_NE(gui->Find("3: None / Track()"), nullptr) << "a missing target reads None";
    // Three listeners but two calls: Close and Open both reach the Receiver on Shop, while Track
    // has no target left and has to be passed over without stopping the others.
    gui->Click("OnClick");
    Draw();
    EXPECT_EQ(receiver.calls, 2) << "every listener with a target runs";

    auto& toggle = GameObject::Create("Sound").AddComponent<UIToggle>();
    toggle.onValueChanged.AddPersistentListener(shop, "SetSound");
    Inspect<DebuggerToggle>(toggle);
    EXPECT_NE(gui->Find("1: Shop / SetSound()"), nullptr);
    gui->Click("OnValueChanged");
    Draw();
    EXPECT_EQ(receiver.calls, 3);
    // The toggle starts on, so the click sets it to off. A plain write to the stored value would
    // leave the count at 3; the setter raises the event and makes it 4.
    gui->Click("Is On");
    Draw();
    EXPECT_FALSE(toggle.IsOn());
    EXPECT_EQ(receiver.calls, 4) << "written through the toggle's own setter, which raises the event";
}

TEST_F(InspectorsTest, ListenersSetByATemplateAreListedAndFollowTheirTargetIntoACopy) {
    // The children are Shop at index 0, Buy at 1 and Sound at 2, which is how the loop below
    // reaches them. A reference goes by the "id" and not by the name, and a listener such as Track
    // may leave its target out.
    const auto made = Template::Parse(R"({"name": "Hud", "children": [
        {"name": "Shop", "id": "shop"},
        {"name": "Buy", "components": [{"kind": "Button", "fields": {"onClick": [
            {"target": {"ref": "shop"}, "method": "Open"}, {"method": "Track"}]}}]},
        {"name": "Sound", "components": [{"kind": "Toggle", "fields": {"onValueChanged": [
            {"target": {"ref": "shop"}, "method": "SetSound"}]}}]}]})",
                                      "Hud.prefab");
    GameObject& hud = Instantiate(*made);
    // Copies the live object, not the template. The listeners in the copy must point at the copy's
    // own Shop, otherwise a click there would act on the first Hud.
    GameObject& copy = Instantiate(hud);
    for (GameObject* root : {&hud, &copy}) {
        auto& button = *root->Child(1).GetComponent<UIButton>();
        // An ASSERT, because the next line reads the listener at index 0 and needs the list to be
        // filled.
        ASSERT_EQ(button.onClick.PersistentEventCount(), 2u);
        EXPECT_EQ(button.onClick.PersistentListenerAt(0).target.Get(), &root->Child(0)) << "the copy's own shop";
        Inspect<DebuggerButton>(button);
        EXPECT_NE(gui->Find("OnClick Event Count: 2"), nullptr);
        EXPECT_NE(gui->Find("1: Shop / Open()"), nullptr);
        EXPECT_NE(gui->Find("2: None / Track()"), nullptr);
        Inspect<DebuggerToggle>(*root->Child(2).GetComponent<UIToggle>());
        EXPECT_NE(gui->Find("1: Shop / SetSound()"), nullptr);
    }
    // In order: a listener without a method, a single object where a list is expected, and a
    // reference to an id that no object carries.
    for (const char* bad : {R"([{"target": {"ref": "shop"}}])", R"({"method": "Open"})",
                            R"([{"target": {"ref": "nobody"}, "method": "Open"}])"}) {
        SCOPED_TRACE(bad);
        // Parsing stands outside the EXPECT_THROW on purpose: the text is well-formed JSON and
        // must parse. The error is due when the template is instantiated and the listener field is
        // filled in.
        const auto broken = Template::Parse(
            std::string(R"({"name": "B", "components": [{"kind": "Button", "fields": {"onClick": )") + bad + "}}]}",
            "Broken.prefab");
        EXPECT_THROW(Instantiate(*broken), Error);
    }
}

TEST_F(InspectorsTest, HoldingAMoveButtonStepsAlongTheObjectsOwnAxis) {
    struct Case {
        const char* button;
        Vector3 rotation, expected;
    };
    // The step is 0.1 along the object's own axis, checked in world space. Turned by 90 degrees
    // about z, the own x axis points along world y, so "x+" gives (0, 0.1, 0). Turned by 90
    // degrees about y, the own z axis points along world x, so "z-" gives (-0.1, 0, 0).
    for (Case c : {Case{"x+", {0, 0, 0}, {0.1f, 0, 0}}, Case{"x+", {0, 0, 90}, {0, 0.1f, 0}},
                   Case{"z-", {0, 90, 0}, {-0.1f, 0, 0}}, Case{"y-", {0, 0, 0}, {0, -0.1f, 0}}}) {
        SCOPED_TRACE(c.button);
        GameObject& object = GameObject::Create();
        object.transform().localRotation = Quaternion::FromEulerDegrees(c.rotation);
        Inspect<DebuggerTransform>(object.transform());
        gui->Click(c.button);
        // The button acts on each pass in which it is held, and a click counts for one pass, so a
        // single Draw yields exactly one step.
        Draw();
        const Vector3 p = object.transform().Position();
        EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-4f);
    }
}

TEST_F(InspectorsTest, TheFieldOfViewSliderSpans1To179AndTheFieldWritesWhatIsTyped) {
    auto& camera = GameObject::Create().AddComponent<Camera>();
    Inspect<DebuggerCamera>(camera);
    // Both slides aim outside the range, and the value must stop at its ends: 500 becomes 179 and
    // -20 becomes 1.
    gui->Slide(0, 500);
    Draw();
    EXPECT_EQ(camera.fieldOfView, 179);
    gui->Slide(0, -20);
    Draw();
    EXPECT_EQ(camera.fieldOfView, 1);
    // The field is found by "1", the value that the slide above has just left. 150.5 has an exact
    // binary form, so the check can ask for equality.
    gui->Type("1", "150.5");
    Draw();
    EXPECT_EQ(camera.fieldOfView, 150.5f);
}

TEST_F(InspectorsTest, GatheredValuesStayAsTheyWereWhenTheInspectorWasOpened) {
    GameObject& object = GameObject::Create("Body");
    auto& filter = object.AddComponent<MeshFilter>();
    // A cube drawn with four vertices on each of its six faces has 24. That count must survive the
    // switch to the quad below, while the mesh name changes with it.
    filter.mesh = Mesh::Primitive("Cube");
    Inspect<DebuggerMeshFilter>(filter);
    filter.mesh = Mesh::Primitive("Quad");
    Draw();
    EXPECT_NE(gui->Find("Mesh: Quad"), nullptr) << "the name is read on each pass";
    EXPECT_NE(gui->Find("Vertex Count: 24"), nullptr) << "the count from binding";

    Inspect<DebuggerTransform>(object.transform());
    // The child arrives after the transform's inspector was bound, so that inspector goes on
    // showing 0. The rectangle transform's inspector, bound later on the same object, shows 1.
    GameObject::Create("Arm").SetParent(&object);
    Draw();
    EXPECT_NE(gui->Find("ChildCount: 0"), nullptr);
    auto& rect = object.AddComponent<RectTransform>();
    Inspect<DebuggerRectTransform>(rect);
    EXPECT_NE(gui->Find("ChildCount: 1"), nullptr) << "the rectangle transform counts live";
}

TEST_F(InspectorsTest, PlayButtonsFollowThePlayState) {
    auto& source = GameObject::Create().AddComponent<AudioSource>();
    // The clip's name takes the place of the "None" that an audio source without a clip shows.
    source.clip = std::make_shared<AudioClip>("theme", 100);
    Inspect<DebuggerAudioSource>(source);
    EXPECT_NE(gui->Find("theme"), nullptr);
    gui->Click("Play");
    // The first pass starts the source, and the second draws the button anew, now as "Pause".
    // Where a check below reads the state from the source itself, one pass is enough.
    Draw(2);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_NE(gui->Find(WidgetKind::Button, "Pause"), nullptr);
    gui->Click("Pause");
    Draw(2);
    EXPECT_EQ(source.PlayState(), AudioSource::State::Paused);
    gui->Click("Play");
    Draw();
    EXPECT_TRUE(source.IsPlaying()) << "goes on from the pause";

    auto& particles = GameObject::Create().AddComponent<ParticleSystem>();
    Inspect<DebuggerParticleSystem>(particles);
    gui->Click("Play");
    Draw(2);
    EXPECT_TRUE(particles.IsPlaying());
    // Advancing the system by one second gives the ten particles expected below. They also give
    // Restart something to clear.
    particles.Simulate(1);
    gui->Click("Loop");
    Draw(2);
    EXPECT_NE(gui->Find("Particles: 10"), nullptr);
    EXPECT_FALSE(particles.Main().Loop());
    // An empty system alone could also mean that it was stopped. Together with IsPlaying it shows
    // that the run began again from zero.
    gui->Click("Restart");
    Draw();
    EXPECT_EQ(particles.ParticleCount(), 0u);
    EXPECT_TRUE(particles.IsPlaying());
}

}  // namespace
}  // namespace bs::test
