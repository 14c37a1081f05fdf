// Input scripts as the player reads them: every kind of event, and the lines it refuses
// before a run starts, each named by its line.
#include <gtest/gtest.h>

#include <sstream>

#include "player/input/input_script.h"

namespace bs::player {
namespace {

using Kind = InputEvent::Kind;

// Feeds the text through a stream under the file name "tour.jsonl". That name becomes the start of
// a refusal's message, which the malformed line cases below look for as "tour.jsonl:4: ".
std::vector<InputEvent> Parse(const std::string& text) {
    std::istringstream in(text);
    return ParseInputScript(in, "tour.jsonl");
}

// One script line and the event it must become. Rows are filled by position, so the order of the
// fields matters. A row may stop at the last value it needs, but must spell out the defaults
// before it, as the wheel rows do to reach wheelX and wheelY.
struct GoodLine {
    const char* line;
    Kind kind;
    // Each row sets either frame or seconds and leaves the other empty. Comparing optionals tells
    // empty from zero: {"time": 0} must give seconds 0.0 and no frame at all, not frame 0.
    std::optional<std::int64_t> frame;
    std::optional<double> seconds;
    InputPoint point;
    InputPoint to = {};
    int frames = 0;
    MouseButton button = MouseButton::Left;
    // Holds whichever string the event carries: a key name, typed text, a screenshot's file name
    // or a label pattern.
    std::string text = {};
    int wheelX = 0, wheelY = 0;
    // True just for the wheel line that gives "at". Without the flag, a wheel event with no
    // position could not be told from one at (0, 0), since both have the default point.
    bool at = false;
};

TEST(InputScriptTest, ReadsEveryKindOfEvent) {
    const GoodLine cases[] = {
        {R"({"frame": 40, "click": [70, 230]})", Kind::Click, 40, {}, {70, 230}},
        {R"({"time": 1.5, "click": [70.5, 230], "button": "right"})", Kind::Click, {}, 1.5, {70.5f, 230},
         {}, 0, MouseButton::Right},
        {R"({"frame": 0, "press": [1, 2], "button": "middle"})", Kind::Press, 0, {}, {1, 2}, {}, 0,
         MouseButton::Middle},
        {R"({"frame": 9, "release": [1, 2]})", Kind::Release, 9, {}, {1, 2}},
        {R"({"frame": 50, "hold": [300, 400], "frames": 30})", Kind::Hold, 50, {}, {300, 400}, {}, 30},
        {R"({"frame": 30, "drag": [[60, 208], [460, 408]], "frames": 10})", Kind::Drag, 30, {}, {60, 208},
         {460, 408}, 10},
        {R"({"frame": 3, "move": [5, 6]})", Kind::Move, 3, {}, {5, 6}},
        {R"({"frame": 7, "key": "Return"})", Kind::Key, 7, {}, {}, {}, 0, MouseButton::Left, "Return"},
        {R"({"frame": 8, "text": "你好, world"})", Kind::Text, 8, {}, {}, {}, 0, MouseButton::Left, "你好, world"},
        {R"({"frame": 70, "wheel": [0, -3]})", Kind::Wheel, 70, {}, {}, {}, 0, MouseButton::Left, "", 0, -3},
        {R"({"frame": 70, "wheel": [2, 0], "at": [640, 400]})", Kind::Wheel, 70, {}, {640, 400}, {}, 0,
         MouseButton::Left, "", 2, 0, true},
        {R"({"frame": 90, "screenshot": "console.png"})", Kind::Screenshot, 90, {}, {}, {}, 0, MouseButton::Left,
         "console.png"},
        {R"({"time": 0, "click_label": "FPS:*"})", Kind::ClickLabel, {}, 0.0, {}, {}, 0, MouseButton::Left, "FPS:*"},
    };
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<InputEvent> events = Parse(c.line);
        // Stops before events[0] is read from an empty list. It also ends the whole test, so rows
        // after a failing one are not tried.
        ASSERT_EQ(events.size(), 1u);
        const InputEvent& e = events[0];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.line, 1);
        EXPECT_EQ(e.frame, c.frame);
        EXPECT_EQ(e.seconds, c.seconds);
        // Exact comparison is fine for these rows: 70.5, like the time 1.5, has an exact binary
        // form.
        EXPECT_EQ(e.point, c.point);
        EXPECT_EQ(e.to, c.to);
        EXPECT_EQ(e.frames, c.frames);
        EXPECT_EQ(e.button, c.button);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.wheelX, c.wheelX);
        EXPECT_EQ(e.wheelY, c.wheelY);
        EXPECT_EQ(e.at, c.at);
    }
}

TEST(InputScriptTest, KeysAreSdlNamesAndCommentsAndBlankLinesKeepTheLineNumbers) {
    // Five lines: a comment, an empty line, an event ended by CRLF, a line of spaces, and an
    // event. The skipped lines still count, hence 3 and 5 below, and the carriage return must not
    // spoil the JSON.
    const auto events = Parse("# a tour\n\n{\"frame\": 1, \"key\": \"return\"}\r\n   \n{\"frame\": 2, \"key\": \"A\"}\n");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].line, 3);
    EXPECT_EQ(events[1].line, 5);
    EXPECT_NE(events[0].scancode, events[1].scancode);
    // SDL numbers its unknown key 0, so the inequality above would pass if one of the two names
    // had not been found. The name is in lower case here and "Return" in the table of events, and
    // both must be accepted.
    EXPECT_GT(events[0].scancode, 0);
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(InputScriptTest, RefusesAMalformedLineNamingIt) {
    const std::string good = "{\"frame\": 1, \"click\": [1, 1]}\n";
    // 100,000 nested objects, about 700,000 characters, with every brace closed. The line is
    // well-formed JSON, so its depth is the one reason to refuse it.
    const std::string deep = "{\"frame\": 1, \"click\": " + Repeat("{\"a\": ", 100000) + "1" + Repeat("}", 100000) + "}";
    // `says` is a fragment of the message, not the whole. Two rows probe number ranges: a 1
    // followed by 400 zeros exceeds what a double can hold, and 18446744073709551615 fits an
    // unsigned 64-bit integer but would turn into -1, a plausible single notch, if it were cast to
    // a signed one.
    struct Bad {
        std::string line;
        const char* says;
    } cases[] = {
        {deep, "nested deeper than 16 levels"},
        {"{\"frame\": 1, \"click\": [1" + std::string(400, '0') + ", 1]}", "not JSON"},
        {"{\"frame\": 1, \"click\": [1, 1]", "not JSON"},
        {"[1, 2]", "JSON object"},
        {"{\"frame\": 1}", "no event"},
        {"{\"click\": [1, 1]}", "needs \"frame\" or \"time\""},
        {"{\"frame\": 1, \"time\": 2, \"click\": [1, 1]}", "both"},
        {"{\"frame\": -1, \"click\": [1, 1]}", "\"frame\""},
        {"{\"frame\": 1.5, \"click\": [1, 1]}", "\"frame\""},
        {"{\"frame\": \"1\", \"click\": [1, 1]}", "\"frame\""},
        {"{\"time\": -0.5, \"click\": [1, 1]}", "\"time\""},
        {"{\"frame\": 1, \"click\": [1, 1], \"key\": \"A\"}", "two events"},
        {"{\"frmae\": 1, \"click\": [1, 1]}", "unknown field \"frmae\""},
        {"{\"frame\": 1, \"click\": [1]}", "point"},
        {"{\"frame\": 1, \"click\": [\"1\", 2]}", "point"},
        {"{\"frame\": 1, \"click\": [1e9, 2]}", "beyond"},
        {"{\"frame\": 1, \"click\": [1, 1], \"button\": \"thumb\"}", "\"button\""},
        {"{\"frame\": 1, \"key\": \"A\", \"button\": \"left\"}", "takes no \"button\""},
        {"{\"frame\": 1, \"hold\": [1, 1]}", "needs \"frames\""},
        {"{\"frame\": 1, \"drag\": [[1, 1], [2, 2]], \"frames\": 0}", "\"frames\""},
        {"{\"frame\": 1, \"drag\": [1, 1, 2, 2], \"frames\": 3}", "[[x, y], [x, y]]"},
        {"{\"frame\": 1, \"click\": [1, 1], \"frames\": 3}", "takes no \"frames\""},
        {"{\"frame\": 1, \"key\": \"Entr\"}", "unknown key name \"Entr\""},
        {"{\"frame\": 1, \"text\": \"\"}", "not empty"},
        {"{\"frame\": 1, \"screenshot\": 5}", "not empty"},
        {"{\"frame\": 1, \"click_label\": \"\"}", "not empty"},
        {"{\"frame\": 1, \"wheel\": [0, 0]}", "no notch"},
        {"{\"frame\": 1, \"wheel\": [0, 1.5]}", "whole notches"},
        {"{\"frame\": 1, \"wheel\": [0, 18446744073709551615]}", "at most"},
        {"{\"frame\": 1, \"click\": [1, 1], \"at\": [1, 1]}", "takes no \"at\""},
    };
    for (const Bad& c : cases) {
        // Keeps the trace readable for the deeply nested line. substr cuts shorter lines at their
        // own end.
        SCOPED_TRACE(c.line.substr(0, 80));
        // Two good lines and a comment before it: the message names line 4.
        try {
            // The good line that follows shows that an unclosed object is refused on its own line
            // and not joined with the next.
            Parse(good + "# comment\n" + good + c.line + "\n" + good);
            // Reached when Parse returned without throwing. ADD_FAILURE, unlike FAIL, lets the
            // loop go on to the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const InputScriptError& e) {
            const std::string message = e.what();
            // rfind with position 0 can match at the very start and nowhere else, so this is a
            // prefix test.
            EXPECT_EQ(message.rfind("tour.jsonl:4: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

TEST(InputScriptTest, AScriptWithoutEventsOrFileIsRefused) {
    EXPECT_THROW(Parse("# only a comment\n\n"), InputScriptError);
    try {
        // Opens the path itself instead of taking a stream, so the refusal has to carry the path
        // that could not be read.
        ReadInputScript("/nonexistent/tour.jsonl");
        ADD_FAILURE() << "accepted";
    } catch (const InputScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/tour.jsonl"), std::string::npos);
    }
}

}  // namespace
}  // namespace bs::player
