// The on-screen log console: display lines from messages, the 50-line window, what
// survives a disable, and where and how big the label is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlays/console_lines.h"
#include "overlays/console_to_screen.h"
#include "platform/log.h"
#include "tests/overlays/overlay_fixture.h"

namespace bs::test {
namespace {

using Lines = std::vector<std::string>;

// ---- display lines ----

struct Splitting {
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::string message;
    Lines lines;
};

class DisplayLines : public ::testing::TestWithParam<Splitting> {};

TEST_P(DisplayLines, AMessageBecomesItsDisplayLines) {
    // Starts with a line already in the list, to show that new lines are appended and nothing is
    // replaced.
    Lines lines{"earlier"};
    AppendDisplayLines(GetParam().message, ConsoleToScreen::maxLineLength, lines);
    Lines expected{"earlier"};
    expected.insert(expected.end(), GetParam().lines.begin(), GetParam().lines.end());
    EXPECT_EQ(lines, expected);
}

std::string Times(int count, const std::string& piece) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600: two 16-bit units
const std::string kHan = "\xE5\xAD\x97";       // U+5B57: one unit, three bytes

// Lines are cut at 120 units, and a cut leaves no empty line behind: 240 gives two lines, 241
// gives 120, 120 and 1. 119 units plus a two-unit character would make 121, so that character
// moves whole to the next line. Each line feed ends a line, so "a\n" also yields an empty last
// one.
INSTANTIATE_TEST_SUITE_P(
    ConsoleToScreen, DisplayLines,
    ::testing::Values(
        Splitting{"OneLine", "hello", {"hello"}},
        Splitting{"Exactly120", Times(120, "x"), {Times(120, "x")}},
        Splitting{"Of121", Times(121, "x"), {Times(120, "x"), "x"}},
        Splitting{"Of240", Times(240, "y"), {Times(120, "y"), Times(120, "y")}},
        Splitting{"Of241", Times(241, "y"), {Times(120, "y"), Times(120, "y"), "y"}},
        Splitting{"TwoLineFeeds", "a\n\nb", {"a", "", "b"}},
        Splitting{"Empty", "", {""}},
        Splitting{"TrailingLineFeed", "a\n", {"a", ""}},
        Splitting{"CarriageReturnKept", "a\r\nb\r", {"a\r", "b\r"}},
        Splitting{"LongLineBetweenShortOnes", "a\n" + Times(130, "z") + "\nb", {"a", Times(120, "z"), Times(10, "z"), "b"}},
        // Counted in characters, not bytes: 120 three-byte characters are one line.
        Splitting{"WideCharactersCountOnce", Times(121, kHan), {Times(120, kHan), kHan}},
        // A two-unit character counts two, and never straddles a cut.
        Splitting{"PairsCountTwo", Times(61, kGrin), {Times(60, kGrin), kGrin}},
        Splitting{"APairAtTheLimitStartsTheNextLine", Times(119, "x") + kGrin, {Times(119, "x"), kGrin}},
        // Broken UTF-8 counts a unit a byte and is kept as it came.
        Splitting{"MalformedBytesCountOneEach", Times(121, "\xFF"), {Times(120, "\xFF"), "\xFF"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the component ----

class Console : public OverlayFixture {
protected:
    ConsoleToScreen& Open(int fontSize = 15) {
        GameObject& object = Build(R"({"name": "Console", "components": [
            {"kind": "ConsoleToScreen", "fields": {"fontSize": )" + std::to_string(fontSize) + "}}]}");
        return *object.GetComponent<ConsoleToScreen>();
    }
    // The console's label in the last pass, or nullptr.
    const RecordedWidget* Label() const {
        auto labels = gui->All(WidgetKind::Label);
        // Two labels count as none here, so a test that draws another label has to look at the
        // widgets itself.
        return labels.size() == 1 ? labels[0] : nullptr;
    }
    // The placeholder makes a missing label show up as a readable mismatch instead of a null
    // dereference.
    std::string Shown() const { return Label() ? Label()->text : "<no label>"; }
};

TEST_F(Console, AfterSixtyMessagesTheLastFiftyAreDrawnOldestAtTheTop) {
    Open();
    for (int i = 0; i < 60; ++i) Log::Info("message " + std::to_string(i));
    Frame();
    std::string expected;
    // 60 messages in a 50-line window leave numbers 10 to 59, joined by line feeds with none at
    // the end.
    for (int i = 10; i < 60; ++i) expected += (i > 10 ? "\n" : "") + ("message " + std::to_string(i));
    EXPECT_EQ(Shown(), expected);
}

TEST_F(Console, LevelsAndStackTracesAreIgnored) {
    Open();
    Log::Warning("careful");
    // The third argument is the stack trace; only "boom" may appear on screen.
    Log::Write(LogType::Exception, "boom", "at Game.Update");
    Frame();
    EXPECT_EQ(Shown(), "careful\nboom");
}

TEST_F(Console, LinesCollectedBeforeADisableAreDrawnAgainAfterEnablingAndNothingIsCollectedBetween) {
    ConsoleToScreen& console = Open();
    Log::Info("before");
    // Disabling has to stop both listening and drawing but keep the collected lines, which are
    // expected again below.
    console.SetEnabled(false);
    Log::Info("while disabled");
    Frame();
    EXPECT_EQ(Label(), nullptr);
    console.SetEnabled(true);
    Log::Info("after");
    Frame();
    EXPECT_EQ(Shown(), "before\nafter");
}

TEST_F(Console, ADestroyedConsoleNoLongerListensOrDraws) {
    ConsoleToScreen& console = Open();
    // The reference is dead after this. A log listener left registered would be called on the
    // destroyed component by the next line.
    DestroyImmediate(console);
    Log::Info("nobody hears this");
    Frame();
    EXPECT_TRUE(gui->Widgets().empty());
}

struct FontCase {
    int requested;
    int drawn;
};

// Inherits Console, so the cases can use Open() and Label() along with their parameter.
class FontSizes : public Console, public ::testing::WithParamInterface<FontCase> {};

TEST_P(FontSizes, TheFontIsNeverSmallerThanTen) {
    Open(GetParam().requested);
    Log::Info("text");
    Frame();
    // Stops before the next line dereferences a missing label.
    ASSERT_NE(Label(), nullptr);
    EXPECT_EQ(Label()->style.fontSize, GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(Console, FontSizes,
                         ::testing::Values(FontCase{8, 10}, FontCase{-3, 10}, FontCase{10, 10}, FontCase{15, 15},
                                           FontCase{40, 40}));

TEST_F(Console, TheDefaultFontSizeIsFifteen) {
    // Built without a fontSize field, because Open() always writes one and would hide the
    // component's own default.
    GameObject& object = Build(R"({"name": "Console", "components": [{"kind": "ConsoleToScreen"}]})");
    EXPECT_EQ(object.GetComponent<ConsoleToScreen>()->fontSize, 15);
}

struct ScreenCase {
    int width, height;
    Rect drawn;
};

class Screens : public Console, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(Screens, TheBoxSitsOnAVirtual1200By800CanvasStretchedToTheScreen) {
    screen->width = GetParam().width;
    screen->height = GetParam().height;
    Open();
    Log::Info("text");
    Frame();
    ASSERT_NE(Label(), nullptr);
    // The rectangle is in canvas units and so the same on every screen; only the scale differs.
    EXPECT_EQ(Label()->rect, (Rect{10, 10, 800, 370}));
    const Rect drawn = Label()->ScreenRect();
    // Compared with a float tolerance because a factor such as 1.35 has no exact binary form.
    EXPECT_FLOAT_EQ(drawn.x, GetParam().drawn.x);
    EXPECT_FLOAT_EQ(drawn.y, GetParam().drawn.y);
    EXPECT_FLOAT_EQ(drawn.width, GetParam().drawn.width);
    EXPECT_FLOAT_EQ(drawn.height, GetParam().drawn.height);
}

// The axes scale separately, by width / 1200 and height / 800. For 2400 by 1080 that is 2 and
// 1.35, so x 10 becomes 20, y 10 becomes 13.5, width 800 becomes 1600 and height 370 becomes
// 499.5.
INSTANTIATE_TEST_SUITE_P(Console, Screens,
                         ::testing::Values(ScreenCase{2400, 1080, {20, 13.5f, 1600, 499.5f}},
                                           ScreenCase{1200, 800, {10, 10, 800, 370}},
                                           ScreenCase{600, 1600, {5, 20, 400, 740}}));

TEST_F(Console, TheScaleIsTheConsolesOwnAndLaterPassesStartUnscaled) {
    screen->width = 2400;
    Open();
    // A second pass drawn after the console's; it would inherit the stretch if the console did not
    // put the scale back.
    gui->AddPass([this] { gui->Label("after the console", nullptr, {}); });
    Log::Info("text");
    Frame();
    // Exactly two widgets, with the console's first, so index 0 below is its label.
    ASSERT_EQ(gui->Widgets().size(), 2u);
    // Only the width was changed: 2400 / 1200 gives 2, and the height keeps a factor of 1.
    EXPECT_EQ(gui->Widgets()[0].scale, (Vector2{2, 1}));
    const RecordedWidget* other = gui->Find(WidgetKind::Label, "after the console");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->scale, (Vector2{1, 1}));
}

}  // namespace
}  // namespace bs::test
