#pragma once
// Scripted input for the window: SDL events queued like a person's mouse and keyboard,
// taken by the next frame's event loop and handed to the GUI backend there.
//
// The GUI backend of this SDL binding reads the pointer's position and held buttons
// from SDL's own mouse state, which a queued event does not change; ScriptedMouse
// keeps that state from the scripted events the loop takes and hands it to the GUI
// after the backend has read the real mouse. Wheel, text and keys need no such help.
#include <optional>
#include <string_view>

union SDL_Event;

namespace bs {

enum class MouseButton { Left, Right, Middle };

// The SDL scancode of a key as SDL names it ("Return", "Backspace", "Tab", "Left",
// "A", "F5"), case-insensitive; nullopt for a name SDL does not know. Needs no window.
std::optional<int> KeyScancode(std::string_view name);

void QueueMouseMotion(float x, float y);
void QueueMouseButton(MouseButton button, bool down, float x, float y);
void QueueKey(int scancode, bool down);
// Split into SDL's text events (31 bytes each at most) at character boundaries.
void QueueText(std::string_view utf8);
// Whole notches; the GUI counts one per event, so a notch is one event.
void QueueWheel(int dx, int dy);

class ScriptedMouse {
public:
    // Called for every event the loop takes; only scripted mouse events change it.
    void Take(const SDL_Event& event);
    // Between the backend's new frame and the GUI's: the scripted pointer overrides the
    // real one once a script has moved it. A press is held for the frame it came in even
    // when its release came in the same frame, as the backend does for the real mouse.
    void Apply();

private:
    bool active_ = false;
    float x_ = 0, y_ = 0;
    bool down_[3] = {false, false, false};
    bool pressed_[3] = {false, false, false};
};

}  // namespace bs
