/*
 * Turns scripted mouse, key, text and wheel actions into SDL events and pushes them onto SDL's own
 * queue. Mouse events carry a marker id, by which ScriptedMouse::Take picks them out again when
 * the event loop hands them over; Apply then writes the gathered position and buttons into ImGui's
 * IO. A frame's events must therefore go through Take before Apply runs for that frame.
 */
#include "backends/window/scripted_input.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <string>

namespace bs {

namespace {

// Marks the mouse events a script queued, so the real mouse's are left to the backend.
constexpr Uint32 kScriptedMouseId = 0x5C1217u;

Uint8 SdlButton(MouseButton button) {
    switch (button) {
        case MouseButton::Left: return SDL_BUTTON_LEFT;
        case MouseButton::Right: return SDL_BUTTON_RIGHT;
        case MouseButton::Middle: return SDL_BUTTON_MIDDLE;
    }
    return SDL_BUTTON_LEFT;
}

Uint32 FocusedWindowId() {
    SDL_Window* window = SDL_GetKeyboardFocus();
    // SDL's window ids start at 1, so 0 says that no window has the keyboard focus.
    return window ? SDL_GetWindowID(window) : 0;
}

}  // namespace

std::optional<int> KeyScancode(std::string_view name) {
    // SDL wants a null-terminated name, which a string_view does not promise, hence the copy.
    const SDL_Scancode code = SDL_GetScancodeFromName(std::string(name).c_str());
    if (code == SDL_SCANCODE_UNKNOWN) return std::nullopt;
    return static_cast<int>(code);
}

void QueueMouseMotion(float x, float y) {
    SDL_Event event{};
    event.motion.type = SDL_MOUSEMOTION;
    event.motion.timestamp = SDL_GetTicks();
    event.motion.windowID = FocusedWindowId();
    event.motion.which = kScriptedMouseId;
    // SDL's mouse positions are whole numbers, so the fraction is cut off: 10.9 becomes 10.
    event.motion.x = static_cast<Sint32>(x);
    event.motion.y = static_cast<Sint32>(y);
    SDL_PushEvent(&event);
}

void QueueMouseButton(MouseButton button, bool down, float x, float y) {
    SDL_Event event{};
    event.button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.timestamp = SDL_GetTicks();
    event.button.windowID = FocusedWindowId();
    event.button.which = kScriptedMouseId;
    event.button.button = SdlButton(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = static_cast<Sint32>(x);
    event.button.y = static_cast<Sint32>(y);
    SDL_PushEvent(&event);
}

void QueueKey(int scancode, bool down) {
    SDL_Event event{};
    event.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.windowID = FocusedWindowId();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    // The key code is looked up through the current keyboard layout, so code that reads sym and
    // code that reads scancode see the same key.
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    SDL_PushEvent(&event);
}

void QueueText(std::string_view utf8) {
    // Text events are dropped while SDL's text input is off.
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
    // One byte of the event's array stays free for the terminating null, which the zeroed event
    // already supplies.
    constexpr std::size_t kMaxBytes = sizeof(SDL_TextInputEvent::text) - 1;
    while (!utf8.empty()) {
        // For 30 ASCII letters and then a three-byte character, length starts at 31, where the
        // character's second byte lies, and backs off to 30; the whole character goes into the
        // next event.
        std::size_t length = std::min(kMaxBytes, utf8.size());
        // Never split a character: back off over continuation bytes (10xxxxxx).
        while (length < utf8.size() && length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
            --length;
        // Reached only when the text starts with a long run of continuation bytes, which is not
        // valid UTF-8. It is cut anyway, since a length of 0 would never shorten the text and the
        // loop would not end.
        if (length == 0) length = std::min(kMaxBytes, utf8.size());
        SDL_Event event{};
        event.text.type = SDL_TEXTINPUT;
        event.text.timestamp = SDL_GetTicks();
        event.text.windowID = FocusedWindowId();
        utf8.substr(0, length).copy(event.text.text, length);
        SDL_PushEvent(&event);
        utf8.remove_prefix(length);
    }
}

void QueueWheel(int dx, int dy) {
    // Each turn brings both axes one notch nearer to zero: dx 2 and dy -1 give the events (1, -1)
    // and (1, 0).
    while (dx != 0 || dy != 0) {
        SDL_Event event{};
        event.wheel.type = SDL_MOUSEWHEEL;
        event.wheel.timestamp = SDL_GetTicks();
        event.wheel.windowID = FocusedWindowId();
        event.wheel.which = kScriptedMouseId;
        event.wheel.x = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
        event.wheel.y = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&event);
        dx -= event.wheel.x;
        dy -= event.wheel.y;
    }
}

void ScriptedMouse::Take(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            if (event.motion.which != kScriptedMouseId) return;
            active_ = true;
            x_ = static_cast<float>(event.motion.x);
            y_ = static_cast<float>(event.motion.y);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (event.button.which != kScriptedMouseId) return;
            active_ = true;
            x_ = static_cast<float>(event.button.x);
            y_ = static_cast<float>(event.button.y);
            // The slots follow ImGui's button order, left, right, middle, while SDL numbers the
            // middle button before the right one.
            const int index = event.button.button == SDL_BUTTON_LEFT    ? 0
                              : event.button.button == SDL_BUTTON_RIGHT ? 1
                              : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                         : -1;
            // Another button still moves the pointer, as its position was stored above.
            if (index < 0) return;
            down_[index] = event.type == SDL_MOUSEBUTTONDOWN;
            // Latched until Apply: after a down and an up in one frame, down_ is false but
            // pressed_ is still true.
            pressed_[index] = pressed_[index] || down_[index];
            return;
        }
        default: return;
    }
}

void ScriptedMouse::Apply() {
    if (!active_) return;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = {x_, y_};
    for (int i = 0; i < 3; ++i) {
        io.MouseDown[i] = down_[i] || pressed_[i];
        // Cleared after one use, so if the button is already up, the next Apply reports the
        // release.
        pressed_[i] = false;
    }
}

}  // namespace bs
