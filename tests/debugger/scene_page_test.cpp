// The debugger's scene page as a user sees it: the hierarchy tree and its search, the
// selected object's details and components, their inspectors, adding and deleting.
#include <gtest/gtest.h>

#include "debugger/debugger_colors.h"
#include "platform/rendering.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "tests/debugger/debugger_fixture.h"

namespace bs::test {
namespace {

using namespace debugger_colors;

// Works the debugger's scene page the way a user does, and checks the tree, the search, the
// selection, the inspectors and the adding and deleting of objects and components. SetUp builds a
// small scene, opens the debugger and switches to the page; the tests then click or type by text
// and read the widgets of the last pass. Clicks take one frame to land and their outcome is drawn
// in the next, so most steps run two frames. The hierarchy comes before the inspector in the
// recorded list, and the helpers rely on that order to tell them apart.
struct Plain : Component {};
// Derives from a kind that has an inspector, to show that the lookup goes by the exact type and
// does not fall back to a base class.
struct DerivedCamera : Camera {};

class ScenePageTest : public DebuggerFixture {
protected:
    // Main Camera [Camera]
    // World
    //   Props
    //     Barrel
    //     Crate
    //       Nail
    //   Camera Target
    // UI [RectTransform, Button]
    void SetUp() override {
        // The scene is built before the debugger opens, so the page's first listing already
        // contains these objects.
        GameObject& camera = GameObject::Create("Main Camera");
        camera.AddComponent<Camera>();
        world = &GameObject::Create("World");
        GameObject& props = Child(*world, "Props");
        Child(props, "Barrel");
        Child(Child(props, "Crate"), "Nail");
        Child(*world, "Camera Target");
        GameObject& ui = GameObject::Create("UI");
        ui.SetTag("HUD");
        // The page shows a layer by its name, and layer 5 is expected to read "UI".
        ui.SetLayer(5);
        ui.AddComponent<RectTransform>();
        ui.AddComponent<UIButton>();
        debugger = &OpenExpanded();
        gui->Click("场景");
        Frame();  // the click: a refresh at the end of the next frame
        Frame();
    }
    GameObject& Child(GameObject& parent, std::string name) {
        GameObject& child = GameObject::Create(std::move(name));
        child.SetParent(&parent);
        return child;
    }
    // Runs one frame for the click to land and another to draw its outcome. The index picks among
    // widgets with the same text: "Search" 0 belongs to the hierarchy and "Search" 1 to the
    // component search.
    void ClickAndShow(const std::string& text, std::size_t index = 0) {
        gui->Click(text, index);
        Frame();
        Frame();
    }
    // Collects the toggles that follow the widget with the given text. For "Hierarchy" it stops at
    // "Inspector"; for "Inspector" it runs to the end of the pass, so toggles of an opened
    // component inspector would be collected as well.
    std::vector<std::string> ToggleTexts(const std::string& after) const {
        std::vector<std::string> texts;
        bool started = false;
        for (const auto& w : gui->Widgets()) {
            if (w.text == after) started = true;
            else if (started && after == "Hierarchy" && w.text == "Inspector") break;
            else if (started && w.kind == WidgetKind::Toggle) texts.push_back(w.text);
        }
        return texts;
    }
    // The widget drawn just before the first one with that text.
    const RecordedWidget& Before(const std::string& text, int back = 1) const {
        const RecordedWidget* w = gui->Find(text);
        if (!w) throw std::runtime_error("no " + text);
        // Steps back through the contiguous list that the found widget lies in. The caller has to
        // know that at least `back` widgets come before it.
        return *(w - back);
    }

    GameObject* world = nullptr;
    Debugger* debugger = nullptr;
};

TEST_F(ScenePageTest, TheTreeListsTheRootsOfEveryLoadedSceneWithTheObjectsKeptAliveLast) {
    EXPECT_EQ(Before("Hierarchy").kind, WidgetKind::Vertical);
    EXPECT_EQ(gui->Find("Hierarchy")->contentColor, kYellow);
    EXPECT_EQ(ToggleTexts("Hierarchy"), (std::vector<std::string>{"Main Camera", "World", "UI", "Debugger"}));
    EXPECT_EQ(gui->Find(WidgetKind::Toggle, "World")->contentColor, kCyan);
}

TEST_F(ScenePageTest, RowsAreIndentedByLevelAndOnlyNodesWithChildrenHaveAnExpander) {
    // Index 0 works three times because an opened node shows "-" instead: after World opens, the
    // first "+" is that of Props, and after Props it is that of Crate, as Barrel has no expander.
    ClickAndShow("+", 0);  // World
    ClickAndShow("+", 0);  // Props
    ClickAndShow("+", 0);  // Crate
    EXPECT_EQ(ToggleTexts("Hierarchy"), (std::vector<std::string>{"Main Camera", "World", "Props", "Barrel", "Crate",
                                                                  "Nail", "Camera Target", "UI", "Debugger"}));
    struct Case {
        const char* name;
        float space;
        bool expander;
    };
    // A node with an expander is moved in by 20 per level: World 0, Props 20, Crate 40. A node
    // without one gets 20 more in place of the expander, so Barrel at level 2 has 40 + 20 = 60 and
    // Nail at level 3 has 60 + 20 = 80.
    for (Case c : {Case{"Main Camera", 20, false}, Case{"World", 0, true}, Case{"Props", 20, true},
                   Case{"Barrel", 60, false}, Case{"Crate", 40, true}, Case{"Nail", 80, false}}) {
        SCOPED_TRACE(c.name);
        // The space comes straight before a plain row, but two widgets before one with an expander
        // in between.
        const RecordedWidget& space = Before(c.name, c.expander ? 2 : 1);
        ASSERT_EQ(space.kind, WidgetKind::Space);
        EXPECT_EQ(space.rect.width, c.space);
        if (c.expander) {
            const RecordedWidget& expander = Before(c.name);
            EXPECT_EQ(expander.text, "-");
            EXPECT_EQ(expander.options, GuiOptions::FixedSize(16, 16));
            EXPECT_EQ(expander.style.name, "label");
        }
    }
    // The first "-" is World's, and folding it hides all the levels below, including the nodes
    // that are still open.
    ClickAndShow("-", 0);
    EXPECT_EQ(ToggleTexts("Hierarchy"), (std::vector<std::string>{"Main Camera", "World", "UI", "Debugger"}));
}

TEST_F(ScenePageTest, SearchingListsMatchesInPreOrderInAnyLetterCaseAndAnEmptySearchShowsTheTree) {
    for (const char* text : {"cam", "CAM", "Cam"}) {
        SCOPED_TRACE(text);
        gui->Type("", text);
        // Lets the typed text reach the search field before the button is clicked; the search must
        // not run with the old text.
        Frame();
        ClickAndShow("Search");
        // Camera Target is found although World is folded, so the search covers the whole
        // hierarchy and not just the visible rows.
        EXPECT_EQ(ToggleTexts("Hierarchy"), (std::vector<std::string>{"Main Camera", "Camera Target"}));
        // Puts the field back to empty, since the next round looks for it by its empty text.
        gui->Type(text, "");
        Frame();
    }
    gui->Type("", "zzz");
    Frame();
    ClickAndShow("Search");
    EXPECT_TRUE(ToggleTexts("Hierarchy").empty());
    gui->Type("zzz", "");
    Frame();
    ClickAndShow("Search");
    EXPECT_EQ(ToggleTexts("Hierarchy"), (std::vector<std::string>{"Main Camera", "World", "UI", "Debugger"}));
}

TEST_F(ScenePageTest, SelectingAnObjectShowsItsDetailsAndComponentsAndClickingItAgainClearsAll) {
    ClickAndShow("UI");
    EXPECT_TRUE(gui->Find(WidgetKind::Toggle, "UI")->on);
    EXPECT_NE(gui->Find("Tag: HUD"), nullptr);
    EXPECT_NE(gui->Find("Layer: UI"), nullptr);
    EXPECT_EQ(ToggleTexts("Inspector"), (std::vector<std::string>{"Add Component", "RectTransform", "Button"}))
        << "the rectangle transform stands for the transform";
    ClickAndShow("Button");
    EXPECT_NE(gui->Find("OnClick Event Count: 0"), nullptr) << "the inspector opens under its component";
    EXPECT_NE(gui->Find("Delete Component"), nullptr);

    // A second click on the selected row must undo everything the first one led to: the toggle,
    // the details, the component list and the opened inspector.
    ClickAndShow("UI");
    EXPECT_FALSE(gui->Find(WidgetKind::Toggle, "UI")->on);
    EXPECT_EQ(gui->Find("Tag: HUD"), nullptr);
    EXPECT_EQ(gui->Find("Add Component"), nullptr);
    EXPECT_EQ(gui->Find("OnClick Event Count: 0"), nullptr);

    ClickAndShow("Main Camera");
    EXPECT_EQ(ToggleTexts("Inspector"), (std::vector<std::string>{"Add Component", "Transform", "Camera"}));
    ClickAndShow("Transform");
    EXPECT_NE(gui->Find("x+"), nullptr);
    ClickAndShow("Camera");
    EXPECT_EQ(gui->Find("x+"), nullptr) << "one component open at a time";
    EXPECT_NE(gui->Find("Field Of View: "), nullptr);
}

TEST_F(ScenePageTest, TheActiveToggleTurnsARowGreyAndDeleteTurnsItRedOnTheNextFrame) {
    ClickAndShow("Main Camera");
    ClickAndShow("Active");
    // FindObject passes over inactive objects, so a null result proves that the object itself was
    // switched off and not merely drawn in grey.
    GameObject* camera = FindObject("Main Camera");
    EXPECT_EQ(camera, nullptr) << "inactive now";
    EXPECT_EQ(gui->Find(WidgetKind::Toggle, "Main Camera")->contentColor, kGrey);
    EXPECT_EQ(gui->Find(WidgetKind::Toggle, "Active")->contentColor, kGrey);
    ClickAndShow("Active");
    EXPECT_EQ(gui->Find(WidgetKind::Toggle, "Main Camera")->contentColor, kCyan);

    // Deleting does not rebuild the tree. The row of the destroyed object stays, drawn in red,
    // until the next refresh drops it, so the page has to cope with rows whose object is gone.
    gui->Click("Delete");
    Frame();
    Frame();
    EXPECT_EQ(gui->Find(WidgetKind::Toggle, "Main Camera")->contentColor, kRed);
    EXPECT_EQ(gui->Find("Active"), nullptr) << "no details box for a destroyed object";
    EXPECT_EQ(gui->Find("Add Component"), nullptr);
    ClickAndShow("Refresh");
    EXPECT_EQ(ToggleTexts("Hierarchy"), (std::vector<std::string>{"World", "UI", "Debugger"}))
        << "the next refresh leaves it out";
}

TEST_F(ScenePageTest, DeleteComponentIsShownOnlyWithASelectedComponentAndRemovesIt) {
    ClickAndShow("Main Camera");
    EXPECT_EQ(gui->Find("Delete Component"), nullptr);
    ClickAndShow("Camera");
    ClickAndShow("Delete Component");
    EXPECT_EQ(ToggleTexts("Inspector"), (std::vector<std::string>{"Add Component", "Transform"}));
    EXPECT_EQ(gui->Find("Delete Component"), nullptr);
    EXPECT_EQ(debugger->gameObject().ComponentCount(), 1u) << "the debugger's own object is untouched";

    ClickAndShow("Transform");
    // The request is refused with a log entry, and the component list must come out unchanged.
    ClickAndShow("Delete Component");
    EXPECT_TRUE(log.Contains("cannot be destroyed")) << "an object keeps its transform";
    EXPECT_EQ(ToggleTexts("Inspector"), (std::vector<std::string>{"Add Component", "Transform"}));
}

TEST_F(ScenePageTest, AddComponentListsEveryAddableTypeForAnEmptySearchAndAddsTheOneClicked) {
    ClickAndShow("World");
    ClickAndShow("Add Component");
    EXPECT_EQ(gui->Find("Transform"), nullptr) << "the component list gives way to the search";
    // Index 1 is the search button of the component list; index 0 belongs to the hierarchy, which
    // is still on the page.
    ClickAndShow("Search", 1);
    std::vector<std::string> listed;
    // The type entries are buttons drawn in the label style whose text holds a dot, as in
    // "Engine.Light". The expanders share that style but have no dot.
    for (auto* button : gui->All(WidgetKind::Button))
        if (button->style.name == "label" && button->text.find('.') != std::string::npos) listed.push_back(button->text);
    EXPECT_EQ(listed.size(), 16u) << "the sixteen kinds that can be added";
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Engine.UI.Toggle"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "Engine.Transform"), listed.end());

    gui->Type("", "LIGHT");
    Frame();
    ClickAndShow("Search", 1);
    ClickAndShow("Engine.Light");
    // The new component goes to the selected object, World, and not to the debugger's own.
    EXPECT_NE(world->GetComponent<Light>(), nullptr);
    EXPECT_FALSE(gui->Find(WidgetKind::Toggle, "Add Component")->on) << "adding leaves the add mode";
    EXPECT_EQ(ToggleTexts("Inspector"), (std::vector<std::string>{"Add Component", "Transform", "Light"}));
}

TEST_F(ScenePageTest, RefreshEndsTheWindowForThatPassAndKeepsALiveSelection) {
    ClickAndShow("UI");
    ClickAndShow("Button");
    // Uses single frames instead of ClickAndShow, because the pass in which the click lands is
    // itself under test: it ends right after the button.
    gui->Click("Refresh");
    Frame();
    EXPECT_NE(gui->Find("Refresh"), nullptr);
    EXPECT_EQ(gui->Find("Hierarchy"), nullptr) << "nothing after the button in that pass";
    Frame();
    EXPECT_TRUE(gui->Find(WidgetKind::Toggle, "UI")->on) << "the selection outlives the rebuild";
    EXPECT_NE(gui->Find("OnClick Event Count: 0"), nullptr);

    GameObject::Create("Late");
    ClickAndShow("Refresh");
    // "Active" is in this list because UI is still selected and its details box is drawn among the
    // hierarchy rows, right below its own row.
    EXPECT_EQ(ToggleTexts("Hierarchy"), (std::vector<std::string>{"Main Camera", "World", "UI", "Active", "Late", "Debugger"}))
        << "a new object shows after a refresh";

    // Destroyed behind the page's back while still selected, so the refresh has to notice that the
    // selection no longer has an object.
    DestroyImmediate(*FindObject("UI"));
    ClickAndShow("Refresh");
    EXPECT_EQ(gui->Find("Add Component"), nullptr) << "a selection whose object is gone is cleared";
}

TEST_F(ScenePageTest, AComponentOfAKindWithoutAnInspectorShowsNoDebuggerGui) {
    world->AddComponent<Plain>();
    world->AddComponent<DerivedCamera>();
    ClickAndShow("World");
    EXPECT_EQ(ToggleTexts("Inspector"),
              (std::vector<std::string>{"Add Component", "Transform", "Component", "Component"}))
        << "kinds without run-time type information";
    ClickAndShow("Component");
    EXPECT_NE(gui->Find("No Debugger GUI!"), nullptr);
    // Both added kinds are listed under the same name, so the index tells them apart: 0 is Plain
    // and 1 is DerivedCamera, in the order they were added.
    ClickAndShow("Component", 1);
    EXPECT_NE(gui->Find("No Debugger GUI!"), nullptr) << "a subclass of a bound kind gets no inspector";
}

}  // namespace
}  // namespace bs::test
