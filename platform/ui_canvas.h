// Link-time: defined once, in engine/ui_canvas.cpp.
#pragma once
// The canvas the UI widgets sit on, and the pointer and keys a window hands them.
// Defined once, in engine/ui_canvas.cpp; a window backend draws the widgets by
// WidgetBox and forwards its input here, so what is hit is what is drawn.
//
// The canvas is 1920 x 1080 units, centred on the screen and scaled to fit. An
// object's anchored position is its centre relative to its parent's, y up; local
// scales multiply down the tree (a scale of 0 hides).
#include <optional>
#include <string_view>

#include "platform/math.h"

namespace bs {

class GameObject;
class UIInputField;

namespace ui_canvas {

inline constexpr float kWidth = 1920;
inline constexpr float kHeight = 1080;

// A screen of width x height pixels showing the canvas.
struct View {
    float screenWidth = kWidth;
    float screenHeight = kHeight;
    // Screen pixels per canvas unit.
    float Scale() const {
        const float sx = screenWidth / kWidth, sy = screenHeight / kHeight;
        return sx < sy ? sx : sy;
    }
    // Screen pixels (from the top left, y down) to canvas units (from the centre, y up).
    Vector2 ToCanvas(float x, float y) const {
        return {(x - screenWidth / 2) / Scale(), (screenHeight / 2 - y) / Scale()};
    }
    // The screen's own extent in canvas units (wider or taller than the canvas).
    Vector2 Extent() const { return {screenWidth / Scale(), screenHeight / Scale()}; }
};

// Where an object sits: its centre in canvas units and the scale it is drawn at.
struct Placement {
    Vector2 centre;
    Vector2 scale{1, 1};
    bool Hidden() const { return scale.x == 0 || scale.y == 0; }
};
Placement PlacementOf(const GameObject& object);

// The sizes a widget takes when its object has no RectTransform of its own.
inline constexpr Vector2 kButtonSize{360, 90};
inline constexpr Vector2 kSliderSize{900, 28};
inline constexpr Vector2 kToggleSize{64, 64};
inline constexpr Vector2 kInputFieldSize{640, 80};
// Texts wrap at this width unless their RectTransform gives one.
inline constexpr float kTextWidth = 1700;

// The rectangle an object's widget covers: centre and size in canvas units, scales
// applied. nullopt when the object is hidden (inactive, or scaled to 0) or carries no
// widget with an extent of its own (a text). An image covers its picture, or the whole
// screen when it is a background (at the canvas centre, larger than the canvas, or
// without a picture).
struct Box {
    Vector2 centre;
    Vector2 size;
    bool Contains(Vector2 point) const {
        return point.x >= centre.x - size.x / 2 && point.x <= centre.x + size.x / 2 &&
               point.y >= centre.y - size.y / 2 && point.y <= centre.y + size.y / 2;
    }
};
std::optional<Box> WidgetBox(const GameObject& object, const View& view);
// The size its RectTransform gives, or `fallback`.
Vector2 SizeOf(const GameObject& object, Vector2 fallback);

// ---- input, once a frame from the window, in canvas units ----
// A press goes to the topmost widget under the pointer in drawing order (scene
// objects depth first, later over earlier); an image that is a raycast target takes
// the press and does nothing, so what lies under a dialog's mask is out of reach.
// A button or toggle acts when the press is released over it; a slider follows the
// pointer while held; an input field takes the keyboard when tapped and keeps it
// until a tap elsewhere or Return (single-line fields).
void PointerDown(Vector2 point, const View& view);
void PointerMove(Vector2 point, const View& view);
void PointerUp(Vector2 point, const View& view);

enum class Key { Backspace, Return, Escape };
// Typed text and keys go to the field that has the keyboard, if any.
void TypeText(std::string_view utf8);
void PressKey(Key key);
// The field that has the keyboard, or nullptr.
UIInputField* FocusedField();
// Forgets what is held and focused (a new scene, a test).
void Reset();

}  // namespace ui_canvas
}  // namespace bs
