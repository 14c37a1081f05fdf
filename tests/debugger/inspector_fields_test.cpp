// The inspectors' number fields and enumeration toggles: what a user can type and
// click, and what reaches the component.
#include <gtest/gtest.h>

#include "tests/debugger/inspector_fixture.h"

namespace bs::test {
namespace {

// Types into the inspectors' fields and clicks their toggles, then compares the component with
// what should have reached it. A test sets a starting value, binds an inspector with Inspect,
// which also draws a first pass, queues the input, and calls Draw to let it land. Type picks a
// field by the text it shows at that moment, so the starting values decide which field is edited.
// A check on the widgets, unlike one on the component, may need a further pass that draws the new
// value.
class InspectorFieldsTest : public InspectorFixture {};

TEST_F(InspectorFieldsTest, ANumberFieldWritesOnlyTextThatParses) {
    struct Case {
        const char* typed;
        float expected;
    };
    // The start value is 12, so a case that expects 12 leaves the speed as it was. The empty text,
    // a leading space and "nan" are refused, while a sign and an exponent are accepted: "1e2"
    // gives 100.
    for (Case c : {Case{"12a", 12}, Case{"12.5", 12.5f}, Case{"", 12}, Case{"-3", -3}, Case{"1e2", 100},
                   Case{" 7", 12}, Case{"nan", 12}}) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        auto& animator = GameObject::Create().AddComponent<Animator>();
        animator.speed = 12;
        Inspect<DebuggerAnimator>(animator);
        gui->Type("12", c.typed);
        Draw();
        EXPECT_EQ(animator.speed, c.expected);
        // The first pass took the typed text in; this one draws the field from the component, so
        // refused text such as "nan" has to give way to "12".
        Draw();
        EXPECT_NE(gui->Find(WidgetKind::TextField, DebuggerComponentBase::NumberText(c.expected)), nullptr)
            << "the field shows the component's value again";
    }
}

TEST_F(InspectorFieldsTest, ANegativeZeroShowsAsZero) {
    auto& animator = GameObject::Create().AddComponent<Animator>();
    // Negative zero compares equal to zero, so a check on the number could not tell the two apart.
    // The test looks at the field's text instead.
    animator.speed = -0.0f;
    Inspect<DebuggerAnimator>(animator);
    Draw();
    EXPECT_NE(gui->Find(WidgetKind::TextField, "0"), nullptr);
    EXPECT_EQ(gui->Find(WidgetKind::TextField, "-0"), nullptr);
}

TEST_F(InspectorFieldsTest, AnIntegerFieldTakesWholeNumbersOnly) {
    struct Case {
        const char* typed;
        int expected;
    };
    // "7.5" is refused as a whole and leaves 32, rather than being cut to 7. "-2" goes through, so
    // the field itself sets no lower limit at zero.
    for (Case c : {Case{"40", 40}, Case{"7.5", 32}, Case{"x", 32}, Case{"-2", -2}}) {
        SCOPED_TRACE(c.typed);
        auto& mesh = GameObject::Create().AddComponent<TextMesh>();
        mesh.fontSize = 32;
        Inspect<DebuggerTextMesh>(mesh);
        gui->Type("32", c.typed);
        Draw();
        EXPECT_EQ(mesh.fontSize, c.expected);
    }
}

TEST_F(InspectorFieldsTest, AVectorRowWritesTheEditedAxisAloneAndNoEditWritesBackWhatWasRead) {
    GameObject& object = GameObject::Create("Box");
    // The values differ from one another so that a field can be picked by its text alone: "2.2" is
    // the y of the position and "0.7" the y of the scale.
    object.transform().localPosition = {1.1f, 2.2f, 3.3f};
    object.transform().localScale = {0.3f, 0.7f, 1.9f};
    Inspect<DebuggerTransform>(object.transform());
    // Passes without any input, on top of the one in Inspect, must leave both vectors as they were
    // set.
    Draw(3);
    EXPECT_EQ(object.transform().localPosition, (Vector3{1.1f, 2.2f, 3.3f}));
    EXPECT_EQ(object.transform().localScale, (Vector3{0.3f, 0.7f, 1.9f}));

    gui->Type("2.2", "5");
    Draw();
    EXPECT_EQ(object.transform().localPosition, (Vector3{1.1f, 5, 3.3f}));
    gui->Type("0.7", "0.7x");
    Draw();
    EXPECT_EQ(object.transform().localScale, (Vector3{0.3f, 0.7f, 1.9f})) << "one text that does not parse: no write";
}

TEST_F(InspectorFieldsTest, AStepSumShowsInSixDigitsAndItsUneditedPartsKeepTheirExactValues) {
    GameObject& object = GameObject::Create("Stepped");
    // Sixty-one steps of 0.1 along x: a float just below 6.1.
    float x = 0;
    for (int i = 0; i < 61; ++i) x += 0.1f;
    // Guards the premise: each addition rounds, so the sum drifts off 6.1f. Were the two equal,
    // the last check could not tell the kept value from one parsed back out of "6.1".
    ASSERT_NE(x, 6.1f);
    object.transform().localPosition = {x, 2, 0};
    Inspect<DebuggerTransform>(object.transform());
    Draw();
    EXPECT_NE(gui->Find(WidgetKind::TextField, "6.1"), nullptr);
    gui->Type("2", "4");
    Draw();
    EXPECT_EQ(object.transform().localPosition, (Vector3{x, 4, 0})) << "x is written back as it was, not as 6.1";
}

TEST_F(InspectorFieldsTest, TheRotationRowShowsPositiveAnglesAndRebuildsTheRotation) {
    GameObject& object = GameObject::Create();
    object.transform().localRotation = Quaternion::FromEulerDegrees({0, 0, -90});
    Inspect<DebuggerTransform>(object.transform());
    Draw();
    // The three widgets after the label are the x, y and z fields, so row[2] is z. The pointers
    // lead into the recorded widgets and are read before the next Draw records a new pass.
    const auto row = After(Widget("Rotation:"), 3);
    ASSERT_EQ(row.size(), 3u);
    // A turn of -90 degrees is shown as -90 + 360 = 270.
    EXPECT_EQ(row[2]->text, "270") << "z made positive";
    gui->Type("270", "45");
    Draw();
    const Vector3 euler = object.transform().localRotation.ToEulerDegrees();
    // The typed angle is turned into a quaternion and back, which costs some precision, hence a
    // tolerance and not equality.
    EXPECT_NEAR(euler.z, 45, 1e-4f);
}

TEST_F(InspectorFieldsTest, TheEnumerationTogglesActAsARadioGroupOnEitherSideOfTheCurrentValue) {
    struct Case {
        const char* clicked;
        CameraClearFlags expected;
    };
    // The toggles are drawn as Skybox, SolidColor, Depth, Nothing, and the camera starts at Depth.
    // The cases therefore click two toggles before the current one, one after it, and the current
    // one itself, which must stay on when clicked.
    for (Case c : {Case{"Skybox", CameraClearFlags::Skybox}, Case{"SolidColor", CameraClearFlags::SolidColor},
                   Case{"Nothing", CameraClearFlags::Nothing}, Case{"Depth", CameraClearFlags::Depth}}) {
        SCOPED_TRACE(c.clicked);
        auto& camera = GameObject::Create().AddComponent<Camera>();
        camera.clearFlags = CameraClearFlags::Depth;
        Inspect<DebuggerCamera>(camera);
        gui->Click(c.clicked);
        // The click changes the value partway through the first pass, when some toggles may
        // already be drawn with the old one. The second pass draws the whole group from the new
        // value.
        Draw(2);
        EXPECT_EQ(camera.clearFlags, c.expected);
        std::vector<std::string> on;
        // "Enabled" is a toggle too, but it is not part of the group and would otherwise be
        // counted as a second one that is on.
        for (auto* toggle : gui->All(WidgetKind::Toggle))
            if (toggle->on && toggle->text != "Enabled") on.push_back(toggle->text);
        EXPECT_EQ(on, (std::vector<std::string>{std::string(EnumName(c.expected))})) << "exactly one is on";
    }
}

}  // namespace
}  // namespace bs::test
