#pragma once
// One line of an input script: what happens, where, and at which frame or time.
#include <cstdint>
#include <optional>
#include <string>

#include "backends/window/scripted_input.h"

namespace bs::player {

struct InputPoint {
    float x = 0, y = 0;
    friend bool operator==(const InputPoint&, const InputPoint&) = default;
};

struct InputEvent {
    enum class Kind {
        Click,       // press at `point` in its frame, release in the next
        Press,       // the button goes down at `point`
        Release,     // the button goes up at `point`
        Hold,        // press at `point`, release `frames` frames later (repeat buttons)
        Drag,        // press at `point`, move to `to` over `frames` frames, release in the frame after
        Move,        // the pointer moves to `point`, no button
        Key,         // `scancode` goes down in its frame and up in the next
        Text,        // `text` typed into the widget that has the keyboard
        Wheel,       // `wheelX`, `wheelY` notches, at `point` when `at` is set
        Screenshot,  // the frame is written to `text` as a PNG
        ClickLabel,  // a click at the centre of the widget labelled `text` in the last frame
        Widgets,     // the frame's labelled widgets are written to `text` as JSON
    };

    Kind kind = Kind::Click;
    // Where in the file, for every message about the event.
    int line = 0;
    // Exactly one is set: the frame the event happens in (from 1; 0 is the first frame
    // too), or the seconds since the run started after which it happens in the next frame.
    std::optional<std::int64_t> frame;
    std::optional<double> seconds;

    InputPoint point;
    InputPoint to;
    bool at = false;
    int frames = 0;
    MouseButton button = MouseButton::Left;
    int scancode = 0;
    int wheelX = 0, wheelY = 0;
    // Typed text, the screenshot's or listing's path, the label, or the key's name as written.
    std::string text;
};

}  // namespace bs::player
