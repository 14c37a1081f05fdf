/*
 * Turns the text of an input script into a vector of InputEvent, in file order. ReadInputScript
 * opens the file and passes the stream to ParseInputScript, which counts lines, drops blank and
 * comment lines and gives each remaining one to a LineParser of its own. The parser first settles
 * which action the object holds, because the kind decides how the action's value is read and which
 * further fields are allowed. A refused line throws InputScriptError out of the whole read, so the
 * caller gets either the complete list or none of it.
 */
#include "player/input/input_script.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <set>

namespace bs::player {

namespace {

using json = nlohmann::json;
using Kind = InputEvent::Kind;

// Far beyond any window, yet safe to hand to SDL's 32-bit coordinates.
constexpr double kMaxCoordinate = 100000;
// The largest "frame", the frame an event starts in; kMaxFrames below bounds "frames", how many it
// lasts.
constexpr std::int64_t kMaxFrame = 1'000'000'000'000;
// Small enough that ReadModifiers can cast the count to int.
constexpr std::int64_t kMaxFrames = 1'000'000;
// Per axis and in either direction: -100 to 100 pass.
constexpr int kMaxNotches = 100;

// A key found here is what makes a line an event. A new action needs an entry here, a case in
// ReadAction and its name in the "holds no event" message of Parse.
const std::map<std::string, Kind, std::less<>> kActions{
    {"click", Kind::Click},   {"press", Kind::Press}, {"release", Kind::Release},       {"hold", Kind::Hold},
    {"drag", Kind::Drag},     {"move", Kind::Move},   {"key", Kind::Key},               {"text", Kind::Text},
    {"wheel", Kind::Wheel},   {"screenshot", Kind::Screenshot}, {"click_label", Kind::ClickLabel},
    {"widgets", Kind::Widgets},
};

// The fields an event may carry beside its time and its action.
bool TakesButton(Kind kind) {
    return kind == Kind::Click || kind == Kind::Press || kind == Kind::Release || kind == Kind::Hold ||
           kind == Kind::Drag || kind == Kind::ClickLabel;
}
// For these kinds "frames" is required; ReadModifiers refuses it on the others.
bool TakesFrames(Kind kind) { return kind == Kind::Hold || kind == Kind::Drag; }

class LineParser {
public:
    LineParser(const std::string& name, int line) : prefix_(name + ":" + std::to_string(line) + ": ") {}

    // Throws at the first fault found. The line number is left for ParseInputScript to fill in.
    InputEvent Parse(const std::string& text) {
        json object;
        try {
            // An event is a few levels deep; a line nested far deeper is refused before
            // anything walks it (quoting it back in an error would take the stack).
            object = json::parse(text, [this](int depth, json::parse_event_t, json&) {
                // The InputScriptError thrown here is not a json::exception, so it passes the
                // catch below and keeps its own wording.
                if (depth > kMaxDepth) Fail("is nested deeper than " + std::to_string(kMaxDepth) + " levels");
                return true;
            });
        } catch (const json::exception& e) {
            // A syntax error, and also a number too large for any type, which the parser
            // reports as out of range.
            Fail(std::string("not JSON (") + e.what() + ")");
        }
        if (!object.is_object()) Fail("wants a JSON object, one event a line");

        InputEvent event;
        // Empty means no action seen yet, which works because no key of kActions is empty.
        std::string action;
        // The library keeps one value per key, the last one, so a repeated "click" counts as a
        // single event. It also iterates in key order: a line with "press" before "click" is
        // reported as holding "click" and "press".
        for (auto& [key, value] : object.items()) {
            if (kActions.contains(key)) {
                if (!action.empty()) Fail("holds two events, \"" + action + "\" and \"" + key + "\"; one a line");
                action = key;
            } else if (!kModifiers.contains(key) && key != "frame" && key != "time") {
                Fail("unknown field \"" + key + "\"");
            }
        }
        if (action.empty()) Fail("holds no event (click, press, release, hold, drag, move, key, text, wheel, "
                                 "screenshot, click_label or widgets)");
        // The find cannot miss, since action was copied from a key that kActions contains. The
        // kind must be set before ReadAction and ReadModifiers, which both branch on it.
        event.kind = kActions.find(action)->second;
        ReadWhen(object, event);
        ReadAction(object[action], action, event);
        ReadModifiers(object, action, event);
        return event;
    }

private:
    inline static const std::set<std::string, std::less<>> kModifiers{"frames", "button", "at"};
    static constexpr int kMaxDepth = 16;

    [[noreturn]] void Fail(const std::string& message) const { throw InputScriptError(prefix_ + message); }

    void ReadWhen(const json& object, InputEvent& event) const {
        const bool hasFrame = object.contains("frame"), hasTime = object.contains("time");
        // Equal means both or neither, and either way the start would not be clear.
        if (hasFrame == hasTime)
            Fail(hasFrame ? "gives both \"frame\" and \"time\"; one of them" : "needs \"frame\" or \"time\"");
        if (hasFrame) {
            // On a const object, operator[] requires the key to exist, which hasFrame has
            // established.
            const json& frame = object["frame"];
            // A whole number too large for int64 is held as unsigned and turns negative in the
            // conversion (18446744073709551615 becomes -1), so the test below 0 refuses it. 40.0
            // is refused as well, because it is stored as a floating-point number.
            if (!frame.is_number_integer() || frame.get<std::int64_t>() < 0 || frame.get<std::int64_t>() > kMaxFrame)
                Fail("\"frame\" wants a whole number of 0 or more, not " + frame.dump());
            event.frame = frame.get<std::int64_t>();
        } else {
            const json& time = object["time"];
            // Whole and fractional seconds are both fine: 2 and 2.5.
            if (!time.is_number() || time.get<double>() < 0)
                Fail("\"time\" wants seconds since the start, 0 or more, not " + time.dump());
            event.seconds = time.get<double>();
        }
    }

    InputPoint Point(const json& value, const std::string& field) const {
        if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
            Fail("\"" + field + "\" wants a point [x, y], not " + value.dump());
        const double x = value[0].get<double>(), y = value[1].get<double>();
        // Checked as doubles, before the narrowing to float. Negative and fractional positions
        // pass, and so does exactly 100000.
        if (!(std::abs(x) <= kMaxCoordinate && std::abs(y) <= kMaxCoordinate))
            Fail("\"" + field + "\" lies beyond any window: " + value.dump());
        return {static_cast<float>(x), static_cast<float>(y)};
    }

    std::string Text(const json& value, const std::string& field) const {
        if (!value.is_string() || value.get<std::string>().empty())
            Fail("\"" + field + "\" wants a text that is not empty, not " + value.dump());
        return value.get<std::string>();
    }

    // Fills only the fields that belong to event.kind; the others keep their defaults.
    void ReadAction(const json& value, const std::string& action, InputEvent& event) const {
        switch (event.kind) {
            case Kind::Click:
            case Kind::Press:
            case Kind::Release:
            case Kind::Hold:
            case Kind::Move: event.point = Point(value, action); return;
            case Kind::Drag:
                // Only the outer pair is checked here. A flat [60, 208] gets through and is then
                // refused by Point, as 60 is not a point. [[60, 208], [460, 408]] gives point (60,
                // 208) and to (460, 408).
                if (!value.is_array() || value.size() != 2)
                    Fail("\"drag\" wants [[x, y], [x, y]]: where it starts and where it ends, not " + value.dump());
                event.point = Point(value[0], "drag");
                event.to = Point(value[1], "drag");
                return;
            case Kind::Key: {
                event.text = Text(value, action);
                // Looked up while reading, so a misspelt key name refuses the script before any
                // event is played.
                const std::optional<int> scancode = KeyScancode(event.text);
                if (!scancode) Fail("unknown key name \"" + event.text + "\" (SDL's names: Return, Tab, Left, A, F5, ...)");
                event.scancode = *scancode;
                return;
            }
            case Kind::Wheel:
                if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() ||
                    !value[1].is_number_integer())
                    Fail("\"wheel\" wants whole notches [x, y] (y > 0 scrolls up), not " + value.dump());
                // Compared as doubles: a huge count must not wrap into a small one.
                if (std::abs(value[0].get<double>()) > kMaxNotches || std::abs(value[1].get<double>()) > kMaxNotches)
                    Fail("\"wheel\" turns at most " + std::to_string(kMaxNotches) + " notches an event");
                // Both counts lie within kMaxNotches by now, so the casts lose nothing.
                event.wheelX = static_cast<int>(value[0].get<std::int64_t>());
                event.wheelY = static_cast<int>(value[1].get<std::int64_t>());
                if (event.wheelX == 0 && event.wheelY == 0) Fail("\"wheel\" turns no notch");
                return;
            case Kind::Text:
            case Kind::Screenshot:
            case Kind::ClickLabel:
            case Kind::Widgets: event.text = Text(value, action); return;
        }
    }

    // A field the action has no use for is an error, not ignored, so a misplaced "button" or "at"
    // does not go unnoticed.
    void ReadModifiers(const json& object, const std::string& action, InputEvent& event) const {
        if (object.contains("button")) {
            if (!TakesButton(event.kind)) Fail("\"" + action + "\" takes no \"button\"");
            const json& button = object["button"];
            // A value that is not a string compares unequal to all three names and ends in the
            // last branch.
            if (button == "left") event.button = MouseButton::Left;
            else if (button == "right") event.button = MouseButton::Right;
            else if (button == "middle") event.button = MouseButton::Middle;
            else Fail("\"button\" is \"left\", \"right\" or \"middle\", not " + button.dump());
        }
        if (TakesFrames(event.kind)) {
            if (!object.contains("frames")) Fail("\"" + action + "\" needs \"frames\": how many frames it lasts");
            const json& frames = object["frames"];
            if (!frames.is_number_integer() || frames.get<std::int64_t>() < 1 || frames.get<std::int64_t>() > kMaxFrames)
                Fail("\"frames\" wants a whole number from 1 to " + std::to_string(kMaxFrames) + ", not " +
                     frames.dump());
            event.frames = static_cast<int>(frames.get<std::int64_t>());
        } else if (object.contains("frames")) {
            Fail("\"" + action + "\" takes no \"frames\"");
        }
        if (object.contains("at")) {
            if (event.kind != Kind::Wheel) Fail("\"" + action + "\" takes no \"at\"");
            event.point = Point(object["at"], "at");
            // Tells a wheel event with a given position from one without, whose point was not read
            // from the script.
            event.at = true;
        }
    }

    std::string prefix_;
};

// The "#" may be indented: "  # note" is skipped too.
bool Skipped(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

}  // namespace

std::vector<InputEvent> ParseInputScript(std::istream& in, const std::string& name) {
    std::vector<InputEvent> events;
    std::string line;
    // Skipped lines are counted as well, so the number in a message is the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // The file is opened in binary mode, so Windows line ends arrive with their "\r". Left in
        // place, it would make a blank line look like content to Skipped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Skipped(line)) continue;
        InputEvent event = LineParser(name, number).Parse(line);
        event.line = number;
        events.push_back(std::move(event));
    }
    // getline stops the loop at the end of the input and on a read error alike. This comes before
    // the empty check, so that a failed read is not reported as a script without events.
    if (in.bad()) throw InputScriptError(name + ": could not be read");
    if (events.empty()) throw InputScriptError(name + ": holds no event");
    return events;
}

std::vector<InputEvent> ReadInputScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputScriptError(path + ": cannot be opened");
    return ParseInputScript(in, path);
}

}  // namespace bs::player
