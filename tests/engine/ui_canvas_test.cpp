// The UI widgets' canvas: which widget a tap lands on, in drawing order, and what a
// tap, a drag and typing do to buttons, toggles, sliders and input fields.
#include <gtest/gtest.h>

#include "platform/scene.h"
#include "platform/ui.h"
#include "platform/ui_canvas.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

using namespace ui_canvas;

class UICanvasTest : public EngineFixture {
protected:
    // Reset runs after the base class has set up and, in TearDown, before it tears down, so both
    // calls find the fixture's engine in place and no focus or held press passes between tests.
    void SetUp() override {
        EngineFixture::SetUp();
        Reset();
    }
    void TearDown() override {
        Reset();
        EngineFixture::TearDown();
    }
    // A screen showing the canvas at its own size: canvas units are pixels.
    const View view{kWidth, kHeight};

    // Adds no RectTransform, so a widget has its default size until a test gives it one. `at` is
    // the widget's centre, in the same units as the pointer positions.
    template <class T>
    T& Widget(const char* name, Vector2 at, GameObject* parent = nullptr) {
        GameObject& object = GameObject::Create(name);
        if (parent) object.SetParent(parent);
        object.transform().anchoredPosition = at;
        return object.AddComponent<T>();
    }
    // Presses and releases at one point, so the release is over whatever widget took the press.
    void Tap(Vector2 at) {
        PointerDown(at, view);
        PointerUp(at, view);
    }
};

TEST_F(UICanvasTest, ATapLandsOnTheTopmostWidgetAndAMaskKeepsWhatIsBehindItOutOfReach) {
    int below = 0, above = 0;
    Widget<UIButton>("Below", {0, 0}).onClick.AddListener([&] { ++below; });
    Tap({10, 10});
    EXPECT_EQ(below, 1);
    // A button drawn later over it takes the tap.
    Widget<UIButton>("Above", {100, 0}).onClick.AddListener([&] { ++above; });
    // "Above" is centred 100 units to the right but is wide enough to cover (10, 10) as well. Both
    // buttons lie under this point, and only the later one may act.
    Tap({10, 10});
    EXPECT_EQ(below, 1);
    EXPECT_EQ(above, 1);
    // Beside both: nothing.
    Tap({600, 300});
    EXPECT_EQ(below + above, 2);
    // A full-screen image over them takes the press and does nothing.
    Widget<UIImage>("Mask", {0, 0});
    Tap({10, 10});
    EXPECT_EQ(below + above, 2);
}

TEST_F(UICanvasTest, AButtonActsOnAReleaseOverItOnlyAndOnlyWhileItCan) {
    int clicks = 0;
    UIButton& button = Widget<UIButton>("Button", {0, 0});
    button.onClick.AddListener([&] { ++clicks; });
    // The press lands on the button, but the pointer has left it by the time of the release.
    PointerDown({0, 0}, view);
    PointerMove({300, 0}, view);
    PointerUp({300, 0}, view);
    EXPECT_EQ(clicks, 0) << "released beside it";
    button.interactable = false;
    Tap({0, 0});
    button.interactable = true;
    button.gameObject().transform().localScale = {0, 0, 0};
    Tap({0, 0});
    EXPECT_EQ(clicks, 0) << "not interactable, then scaled to nothing";
    button.gameObject().transform().localScale = {1, 1, 1};
    // Its size comes from a RectTransform when it has one.
    button.gameObject().AddComponent<RectTransform>().sizeDelta = {40, 40};
    // A 40 by 40 rectangle reaches 20 units from the centre, so x 100 misses and (15, 15) hits.
    Tap({100, 0});
    EXPECT_EQ(clicks, 0);
    Tap({15, 15});
    EXPECT_EQ(clicks, 1);
}

TEST_F(UICanvasTest, AToggleFlipsAndASliderFollowsThePointerWithinItsRange) {
    UIToggle& toggle = Widget<UIToggle>("Toggle", {-500, 300});
    // Starts from a known state, so the two taps below must give on, then off.
    toggle.SetIsOn(false);
    Tap({-500, 300});
    EXPECT_TRUE(toggle.IsOn());
    Tap({-500, 300});
    EXPECT_FALSE(toggle.IsOn());

    UISlider& slider = Widget<UISlider>("Slider", {0, -300});
    slider.SetRange(10, 20);
    // 900 wide: x -450 is the minimum, 450 the maximum.
    PointerDown({225, -300}, view);
    // x 225 is 675 of 900 units from the left end, or 0.75 of the way: 10 + 0.75 * 10 = 17.5. In
    // the same way -225 is 0.25 of the way and gives 12.5.
    EXPECT_FLOAT_EQ(slider.Value(), 17.5f);
    PointerMove({-225, 0}, view);
    EXPECT_FLOAT_EQ(slider.Value(), 12.5f) << "it follows while held, off the bar too";
    // The release position still counts: 900 lies past the right end at 450, so the value stops at
    // the maximum.
    PointerUp({900, 0}, view);
    EXPECT_FLOAT_EQ(slider.Value(), 20) << "kept at its end";
    PointerMove({0, -300}, view);
    EXPECT_FLOAT_EQ(slider.Value(), 20) << "released: no more";
}

TEST_F(UICanvasTest, AnInputFieldTakesTheKeyboardWhenTappedAndTextWithinItsRules) {
    UIInputField& field = Widget<UIInputField>("Field", {0, 0});
    TypeText("lost");
    EXPECT_EQ(field.Text(), "") << "not tapped yet";
    Tap({0, 0});
    EXPECT_EQ(FocusedField(), &field);
    TypeText("ab你好");
    // Must remove all of "好", which takes several bytes in UTF-8; removing a single byte would
    // leave broken text.
    PressKey(Key::Backspace);
    TypeText("\nc");
    EXPECT_EQ(field.Text(), "ab你c") << "a character at a time; no line in a single-line field";
    PressKey(Key::Return);
    EXPECT_EQ(FocusedField(), nullptr);
    TypeText("x");
    EXPECT_EQ(field.Text(), "ab你c");

    struct Case {
        UIInputField::ContentType type;
        const char* typed;
        const char* expected;
    };
    using C = UIInputField::ContentType;
    // Characters that do not fit are dropped one by one and the rest is kept: in "-12.5a-" the
    // leading minus stays, while the dot, the letter and the later minus go, leaving "-125".
    for (Case c : {Case{C::IntegerNumber, "-12.5a-", "-125"}, Case{C::DecimalNumber, "-1.5e", "-1.5"},
                   Case{C::Pin, "12-34", "1234"}, Case{C::Alphanumeric, "a1_b你", "a1b"},
                   Case{C::Standard, "a b", "a b"}}) {
        SCOPED_TRACE(c.typed);
        field.SetText("");
        field.contentType = c.type;
        // Return ended the editing above, so the field must be tapped again before it takes text.
        Tap({0, 0});
        TypeText(c.typed);
        EXPECT_EQ(field.Text(), c.expected);
    }

    field.contentType = C::Standard;
    field.SetText("");
    field.SetCharacterLimit(3);
    field.lineType = UIInputField::LineType::MultiLineNewline;
    Tap({0, 0});
    TypeText("a");
    PressKey(Key::Return);
    // "a" and the line break already use two of the three characters, so only "b" still fits.
    TypeText("bcd");
    EXPECT_EQ(field.Text(), "a\nb") << "Return adds a line here, and the limit holds";
    EXPECT_EQ(FocusedField(), &field);
    // No widget lies here, yet the tap still takes the focus away from the field.
    Tap({800, 400});
    EXPECT_EQ(FocusedField(), nullptr) << "a tap elsewhere ends the editing";

    field.readOnly = true;
    // The text from the step above is still there, so both a typed character and a deletion would
    // show.
    Tap({0, 0});
    TypeText("z");
    PressKey(Key::Backspace);
    EXPECT_EQ(field.Text(), "a\nb") << "read-only";
}

}  // namespace
}  // namespace bs::test
