// The debugger window: its two forms, the frame-rate meter, the tab bar and the
// debugger's life as a singleton.
#include <gtest/gtest.h>

#include "debugger/debugger_colors.h"
#include "platform/scene.h"
#include "tests/debugger/debugger_fixture.h"

namespace bs::test {
namespace {

using namespace debugger_colors;

// Adds nothing to DebuggerFixture; deriving a class only gives these tests a suite name of their
// own.
class DebuggerWindowTest : public DebuggerFixture {};

TEST_F(DebuggerWindowTest, AFreshDebuggerIsShrunkAndShowsFps0InWhite) {
    Open();
    gui->Pass();
    const RecordedWidget& window = Window();
    EXPECT_EQ(window.rect, (Rect{30, 200, 100, 60}));
    EXPECT_EQ(window.windowId, 0);
    auto inside = gui->Inside(window);
    // This has to be an ASSERT, because inside[0] on the next line would read past the end of an
    // empty vector.
    ASSERT_EQ(inside.size(), 1u) << "only the frame-rate button";
    const RecordedWidget& button = *inside[0];
    EXPECT_EQ(button.kind, WidgetKind::Button);
    EXPECT_EQ(button.text, "FPS:0");
    EXPECT_EQ(button.contentColor, kWhite);
    EXPECT_EQ(button.style.name, "button");
    EXPECT_EQ(button.options, GuiOptions::FixedSize(80, 30));
    EXPECT_EQ(button.rect.width, 80);
    EXPECT_EQ(button.rect.height, 30);
}

TEST_F(DebuggerWindowTest, TheFirstReadingAfterALateCreationCountsFromTheApplicationsStart) {
    // Set before Open, so the first reading spans all 10 seconds since the application's start: 1
    // frame / 10 s = 0.1, shown as 0.
    clock->seconds = 10;
    Open();  // its first frame: 1 frame in 10 s
    gui->Pass();
    EXPECT_EQ(FpsButton()->text, "FPS:0");
    for (int i = 1; i <= 3; ++i) {
        // Frames fall at 10.25, 10.5 and 10.75, and the one at 11 below makes four in exactly one
        // second. Quarter seconds have exact binary values, so rounding cannot leave the interval
        // just short of 1.
        clock->seconds = 10 + 0.25 * i;
        Frame();
        EXPECT_EQ(FpsButton()->text, "FPS:0") << "still inside the first second";
    }
    clock->seconds = 11;
    Frame();
    EXPECT_EQ(FpsButton()->text, "FPS:4") << "4 frames in the second after the first reading";
    // Only half a second has passed since the reading at 11, so this frame is counted but the
    // label must not change.
    clock->seconds = 11.5;
    Frame();
    EXPECT_EQ(FpsButton()->text, "FPS:4") << "the reading stays until the next full second";
}

TEST_F(DebuggerWindowTest, ExpandingTakesTheScreenWidthLess60AndHalfItsHeightAndShrinkingGives100By60) {
    struct Case {
        int width, height;
        Rect expanded;
    };
    // The width loses 60 (1920 - 60 = 1860, 1280 - 60 = 1220) and the height is halved as an
    // integer: the odd 1081 gives 540, the same as 1080, which pins the rounding down.
    for (Case c : {Case{1920, 1080, {30, 200, 1860, 540}}, Case{1280, 1081, {30, 200, 1220, 540}}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        display->width = c.width;
        display->height = c.height;
        Open();
        gui->Pass();
        gui->Click("FPS:0");
        // A click is handled while a pass is being drawn, so the first pass takes it and the
        // second records the window at its new size.
        gui->Pass();
        gui->Pass();
        EXPECT_EQ(Window().rect, c.expanded);
        gui->Click("FPS:0");
        gui->Pass();
        gui->Pass();
        EXPECT_EQ(Window().rect, (Rect{30, 200, 100, 60}));
    }
}

TEST_F(DebuggerWindowTest, DraggingMovesTheWindowInBothFormsAndTheSizeChangesKeepThePosition) {
    Open();
    gui->Pass();
    gui->Drag("DEBUGGER", {15, -50});
    gui->Pass();
    gui->Pass();
    // The drag is relative to the starting corner: 30 + 15 = 45 and 200 - 50 = 150, with the size
    // untouched.
    EXPECT_EQ(Window().rect, (Rect{45, 150, 100, 60}));
    gui->Click("FPS:0");
    gui->Pass();
    gui->Drag("DEBUGGER", {5, 5});
    gui->Pass();
    gui->Pass();
    // Both drags add up across the change of form: 45 + 5 = 50 and 150 + 5 = 155. Had expanding
    // reset the position to 30, 200, this would read 35, 205.
    EXPECT_EQ(Window().rect, (Rect{50, 155, 1860, 540}));
}

TEST_F(DebuggerWindowTest, TheExpandedRowHoldsTheFpsButtonAndTheNineTabsInOrder) {
    OpenExpanded();
    const std::vector<std::string> labels{"日志", "内存", "场景", "DrawCall", "System", "Screen",
                                          "Quality", "Time", "Environment"};
    // The tab row is taken to be the first horizontal group recorded, so it has to be drawn ahead
    // of any such group a page opens.
    auto rows = gui->All(WidgetKind::Horizontal);
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> row;
    for (auto* w : gui->Inside(*rows[0])) row.push_back(w->text);
    std::vector<std::string> expected{"FPS:0"};
    expected.insert(expected.end(), labels.begin(), labels.end());
    EXPECT_EQ(row, expected);
    for (auto* w : gui->Inside(*rows[0])) {
        EXPECT_EQ(w->style.fontSize, 24) << w->text;
        // Only the height is fixed in this form, whereas the shrunk form's button has a fixed size
        // of 80 by 30.
        EXPECT_EQ(w->options, GuiOptions::FixedHeight(30)) << w->text;
    }
}

TEST_F(DebuggerWindowTest, TabColoursFollowTheSelectionAndAClickCountsFromTheNextTabOfTheSamePass) {
    OpenExpanded();
    // Looks the button up on every call, so the colour is the one from the latest recorded pass
    // and not from an earlier one.
    auto colour = [&](const char* tab) { return gui->Find(WidgetKind::Button, tab)->contentColor; };
    EXPECT_EQ(colour("日志"), kWhite);
    EXPECT_EQ(colour("内存"), kGrey);

    gui->Click("内存");
    Frame();
    EXPECT_EQ(colour("日志"), kWhite) << "drawn before the click";
    EXPECT_EQ(colour("内存"), kGrey) << "its own colour was chosen before its click";
    EXPECT_TRUE(gui->Find("内存信息")) << "the page below the row is already the new one";

    // Going back to the first tab is the opposite case: it is drawn grey while the second is still
    // selected, then its click changes the selection before the second is drawn. For this one pass
    // no tab of the two is white.
    gui->Click("日志");
    Frame();
    EXPECT_EQ(colour("日志"), kGrey);
    EXPECT_EQ(colour("内存"), kGrey) << "the next tab already sees the new selection";
    Frame();
    EXPECT_EQ(colour("日志"), kWhite);
    EXPECT_EQ(colour("内存"), kGrey);
}

TEST_F(DebuggerWindowTest, TheFrameRateButtonTakesTheFpsColourInBothForms) {
    Open();
    Log::Warning("low memory");
    gui->Pass();
    EXPECT_EQ(FpsButton()->contentColor, kYellow);
    gui->Click("FPS:0");
    gui->Pass();
    gui->Pass();
    EXPECT_EQ(FpsButton()->contentColor, kYellow);
    // The yellow must end with the frame-rate button; if the content colour were not set again for
    // the tabs, it would spill over into the selected one.
    EXPECT_EQ(gui->Find(WidgetKind::Button, "日志")->contentColor, kWhite);
}

TEST_F(DebuggerWindowTest, CreateInstanceTwiceLeavesOneDebuggerAndTheFirstStopsCapturing) {
    // The Ref turns false once its object is destroyed, so the old debugger can be checked without
    // touching a dangling reference.
    Ref<Debugger> first(Open());
    Log::Error("before");
    Debugger& second = Debugger::CreateInstance();
    EXPECT_FALSE(first) << "destroyed at once";
    EXPECT_EQ(Debugger::Instance(), &second);
    int debuggers = 0;
    ForEachObject([&](GameObject& o) {
        debuggers += o.GetComponent<Debugger>() != nullptr;
        return true;
    });
    EXPECT_EQ(debuggers, 1);
    engine->Step();
    Log::Error("after");  // reaches only the second one
    gui->Pass();
    EXPECT_EQ(gui->All(WidgetKind::Window).size(), 1u);
    gui->Click("FPS:0");
    Frame();
    Frame();
    // The count is 1, not 2: the second debugger neither inherits "before" from the first nor
    // records "after" twice.
    EXPECT_TRUE(gui->Find("Error [1]"));
    EXPECT_TRUE(gui->Find("after"));
    EXPECT_FALSE(gui->Find("before"));
}

TEST_F(DebuggerWindowTest, SwitchedOffBeforeItsStartItNeitherCapturesNorDrawsUntilSwitchedOn) {
    Debugger& debugger = Debugger::CreateInstance();
    // Set before any frame has run, so the debugger's start already finds it switched off.
    debugger.AllowDebugging = false;
    Frame();
    Log::Error("unseen");
    Frame();
    EXPECT_TRUE(gui->Widgets().empty());

    debugger.AllowDebugging = true;
    Frame();
    Log::Error("seen");
    ASSERT_TRUE(FpsButton());
    // Clicks whatever label is shown at the moment, as several frames have run by now and the
    // reading is not what this test is about.
    gui->Click(FpsButton()->text);
    Frame();
    Frame();
    // A count of 1 also proves that "unseen", logged while it was off, was not kept and delivered
    // later.
    EXPECT_TRUE(gui->Find("Error [1]")) << "it captures from the frame it was switched on";
    EXPECT_TRUE(gui->Find("seen"));
    EXPECT_EQ(gui->Find(WidgetKind::Button, "日志")->style.fontSize, 24) << "its styles were made then";
}

TEST_F(DebuggerWindowTest, SwitchedOffAfterItsStartItStillCapturesAndItsHandlerGoesWithIt) {
    Ref<Debugger> debugger(Open());
    debugger->AllowDebugging = false;
    Frame();
    EXPECT_TRUE(gui->Widgets().empty());
    Log::Error("while hidden");
    debugger->ForceDestory();
    // No frame runs between the call and this check, so the destruction has to be immediate and
    // not left to the end of a frame.
    EXPECT_FALSE(debugger);
    Log::Error("after the debugger went");  // must reach no handler of the destroyed one
    EXPECT_EQ(Debugger::Instance(), nullptr);
    EXPECT_EQ(gui->PassCount(), 0u);
}

TEST_F(DebuggerWindowTest, WithoutAUsableTemplateAPlainDebuggerIsMadeAndTheErrorLogged) {
    struct Case {
        const char* name;
        const char* templateText;
    };
    // The two cases fail at different points: the first has no template at all, the second has one
    // that parses but carries no Debugger component.
    for (Case c : {Case{"no template", nullptr},
                   Case{"no Debugger in it", R"({"name": "Debugger", "components": []})"}}) {
        SCOPED_TRACE(c.name);
        RegisterResource(Debugger::kTemplatePath,
                         c.templateText ? Template::Parse(c.templateText, Debugger::kTemplatePath) : nullptr);
        // Cleared for each case, so the single error expected below belongs to this Open and not
        // to the previous case.
        log.Clear();
        Open();
        ASSERT_NE(Debugger::Instance(), nullptr);
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find("Prefab/Debugger"), std::string::npos) << log.Errors()[0];
        gui->Pass();
        EXPECT_EQ(Window().rect, (Rect{30, 200, 100, 60}));
        EXPECT_EQ(Debugger::Instance()->gameObject().Name(), "Debugger");
    }
}

TEST_F(DebuggerWindowTest, QuitDestroysTheDebuggerAndClearsTheSlot) {
    Ref<Debugger> debugger(Open());
    Application::Quit();
    // Unlike ForceDestory, whose effect is checked at once, quitting is given two frames before
    // the debugger must be gone.
    Frame();
    Frame();
    EXPECT_FALSE(debugger);
    EXPECT_EQ(Debugger::Instance(), nullptr);
    EXPECT_TRUE(gui->Widgets().empty());
}

}  // namespace
}  // namespace bs::test
