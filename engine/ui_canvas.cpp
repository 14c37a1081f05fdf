// The UI widgets' canvas: where each widget is, and what the window's pointer and
// keys do to them. The window draws by the same boxes, so a tap lands on what shows.
#include "platform/ui_canvas.h"

#include <cmath>
#include <string>

#include "platform/game_object.h"
#include "platform/object_ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace bs::ui_canvas {

// Walks from the object up to its root. At each level the centre gathered so far is scaled by that
// level and then shifted by its position, so an object's own scale changes its size but not its
// place. A child at x 10 under a root at x 100 with scale 3 lands at 10 * 3 + 100 = 130. Rotation
// plays no part.
Placement PlacementOf(const GameObject& object) {
    Placement p;
    for (const GameObject* o = &object; o; o = o->Parent()) {
        const Transform& t = o->transform();
        p.centre.x = p.centre.x * t.localScale.x + t.anchoredPosition.x;
        p.centre.y = p.centre.y * t.localScale.y + t.anchoredPosition.y;
        p.scale.x *= t.localScale.x;
        p.scale.y *= t.localScale.y;
    }
    return p;
}

Vector2 SizeOf(const GameObject& object, Vector2 fallback) {
    if (const auto* rect = object.GetComponent<RectTransform>()) return rect->sizeDelta;
    return fallback;
}

namespace {

// A negative scale mirrors the widget, so abs() keeps the size positive: width 100 at scale -2
// gives 200.
Box Scaled(const Placement& p, Vector2 size) {
    return {p.centre, {std::abs(size.x * p.scale.x), std::abs(size.y * p.scale.y)}};
}

// An image without a texture, centred exactly on the origin or with a texture larger than the
// canvas counts as background: it fills the whole view and ignores its own scale and
// RectTransform. Any other image takes its RectTransform's size, or else its texture's pixel size.
std::optional<Box> ImageBox(const UIImage& image, const GameObject& object, const Placement& p, const View& view) {
    const auto* texture = image.sprite ? image.sprite->GetTexture().get() : nullptr;
    const bool background = !texture || (p.centre.x == 0 && p.centre.y == 0) ||
                            texture->Width() > kWidth || texture->Height() > kHeight;
    if (background) return Box{{0, 0}, view.Extent()};
    const Vector2 own{static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    return Scaled(p, SizeOf(object, own));
}

}  // namespace

// The order of the checks matters for objects with several widgets: a button that also has an
// image gets the button's box, never the image's background treatment. Inactive or hidden objects,
// and those with none of these widgets, have no box.
std::optional<Box> WidgetBox(const GameObject& object, const View& view) {
    if (!object.ActiveInHierarchy()) return std::nullopt;
    const Placement p = PlacementOf(object);
    if (p.Hidden()) return std::nullopt;
    if (object.GetComponent<UIButton>()) return Scaled(p, SizeOf(object, kButtonSize));
    if (object.GetComponent<UIToggle>()) return Scaled(p, SizeOf(object, kToggleSize));
    if (object.GetComponent<UISlider>()) return Scaled(p, SizeOf(object, kSliderSize));
    if (object.GetComponent<UIInputField>()) return Scaled(p, SizeOf(object, kInputFieldSize));
    if (const auto* image = object.GetComponent<UIImage>()) return ImageBox(*image, object, p, view);
    return std::nullopt;
}

namespace {

// What the pointer and the keyboard are on, across frames.
struct InputState {
    // Set on pointer down and cleared on pointer up, where it decides whether the release is a
    // click.
    Ref<GameObject> pressed;
    Ref<GameObject> dragging;  // a slider held down
    Ref<UIInputField> focused;
};

InputState& State() {
    static InputState state;
    return state;
}

// Controls take the pointer even when disabled or not interactable, so they still shield what lies
// beneath them. A plain image does so only as an active, enabled raycast target.
bool TakesPointer(const GameObject& object) {
    if (object.GetComponent<UIButton>() || object.GetComponent<UIToggle>() || object.GetComponent<UISlider>() ||
        object.GetComponent<UIInputField>())
        return true;
    const auto* image = object.GetComponent<UIImage>();
    return image && image->raycastTarget && image->IsActiveAndEnabled();
}

// The topmost object under the point that takes the pointer: the last one drawn.
GameObject* HitAt(Vector2 point, const View& view) {
    // No early exit: each later match replaces the earlier one, which leaves the last object
    // drawn.
    GameObject* hit = nullptr;
    ForEachObject([&](GameObject& object) {
        if (TakesPointer(object))
            if (const auto box = WidgetBox(object, view); box && box->Contains(point)) hit = &object;
        return true;
    });
    return hit;
}

// Maps the point's place across the box to the slider's range. With the box centred at 100 and 200
// wide, x 50 is a share of 0.25, which on a range of 0 to 10 gives 2.5. Points beyond the ends
// give shares outside 0 to 1, and SetValue() clamps the result.
void SlideTo(UISlider& slider, Vector2 point, const View& view) {
    if (!slider.IsActiveAndEnabled() || !slider.interactable) return;
    const auto box = WidgetBox(slider.gameObject(), view);
    // The box can vanish in mid-drag when the slider is hidden, and a zero width would divide by
    // zero.
    if (!box || box->size.x <= 0) return;
    const float share = (point.x - (box->centre.x - box->size.x / 2)) / box->size.x;
    slider.SetValue(slider.MinValue() + share * (slider.MaxValue() - slider.MinValue()));
}

// Byte length of the last UTF-8 character of a non-empty text.
std::size_t LastCharacterLength(const std::string& text) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte; "é" is C3 A9, so the result
    // is 2. An empty text would underflow here.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return text.size() - start;
}

// Judges one character by itself; a minus sign passes only as the first character of a number.
// Callers pass 0x80 for multi-byte characters, which only the unrestricted types accept.
bool Accepts(UIInputField::ContentType type, char32_t c, bool atStart) {
    using C = UIInputField::ContentType;
    const bool digit = c >= '0' && c <= '9';
    switch (type) {
        case C::IntegerNumber: return digit || (c == '-' && atStart);
        case C::DecimalNumber: return digit || c == '.' || (c == '-' && atStart);
        case C::Pin: return digit;
        case C::Alphanumeric: return digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        default: return true;
    }
}

}  // namespace

void PointerDown(Vector2 point, const View& view) {
    InputState& state = State();
    GameObject* hit = HitAt(point, view);
    state.pressed = Ref<GameObject>(hit);
    state.dragging = Ref<GameObject>();
    // A tap anywhere but on the focused field ends its editing.
    if (UIInputField* field = state.focused.Get(); field && (!hit || &field->gameObject() != hit))
        state.focused = Ref<UIInputField>();
    if (!hit) return;
    if (auto* slider = hit->GetComponent<UISlider>()) {
        // A slider reacts on the press itself, not on release, and stays held until PointerUp().
        state.dragging = Ref<GameObject>(hit);
        SlideTo(*slider, point, view);
    }
}

// The held slider follows the pointer even when it leaves the slider's box.
void PointerMove(Vector2 point, const View& view) {
    if (GameObject* held = State().dragging.Get())
        if (auto* slider = held->GetComponent<UISlider>()) SlideTo(*slider, point, view);
}

void PointerUp(Vector2 point, const View& view) {
    InputState& state = State();
    // Applies the final position while the slider is still held; after the clearing below it would
    // be ignored.
    PointerMove(point, view);
    GameObject* pressed = state.pressed.Get();
    // Cleared before any click runs, so listeners find no press in progress and the early return
    // leaves none behind.
    state.pressed = Ref<GameObject>();
    state.dragging = Ref<GameObject>();
    // Released elsewhere than where it went down: no click, as with any touch screen.
    if (!pressed || HitAt(point, view) != pressed) return;
    if (auto* button = pressed->GetComponent<UIButton>()) {
        button->Click();
    } else if (auto* toggle = pressed->GetComponent<UIToggle>()) {
        toggle->Click();
    } else if (auto* field = pressed->GetComponent<UIInputField>()) {
        if (field->IsActiveAndEnabled() && field->interactable) state.focused = Ref<UIInputField>(field);
    }
}

// Focus is dropped lazily: a field disabled since it was focused loses it at the next query, so
// typing and keys never reach it.
UIInputField* FocusedField() {
    UIInputField* field = State().focused.Get();
    if (field && (!field->IsActiveAndEnabled() || !field->interactable)) {
        State().focused = Ref<UIInputField>();
        return nullptr;
    }
    return field;
}

// Appends the accepted characters at the end of the text and stores the result with a single
// SetText(), which also applies the character limit.
void TypeText(std::string_view utf8) {
    UIInputField* field = FocusedField();
    if (!field || field->readOnly) return;
    std::string text = field->Text();
    const bool singleLine = field->lineType == UIInputField::LineType::SingleLine;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells the character's length: E2 starts three bytes, as in "€" (E2 82 AC).
        // The min() below keeps a cut-off sequence from reaching past the input.
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        length = std::min(length, utf8.size() - i);
        const char32_t c = length == 1 ? lead : 0x80;  // beyond ASCII: a letter of some script
        // text.empty() is tested anew for each character, so "-5-" typed into an empty integer
        // field becomes "-5".
        if (!(singleLine && (c == '\n' || c == '\r')) && Accepts(field->contentType, c, text.empty()))
            text.append(utf8.substr(i, length));
        i += length;
    }
    field->SetText(std::move(text));
}

void PressKey(Key key) {
    UIInputField* field = FocusedField();
    if (!field) return;
    switch (key) {
        case Key::Backspace:
            if (!field->readOnly && !field->Text().empty()) {
                std::string text = field->Text();
                // Removes a whole character, never part of a multi-byte one.
                text.resize(text.size() - LastCharacterLength(text));
                field->SetText(std::move(text));
            }
            return;
        case Key::Return:
            // Only this line type takes a newline; for the others Return ends the editing.
            if (field->lineType == UIInputField::LineType::MultiLineNewline) {
                if (!field->readOnly) field->SetText(field->Text() + "\n");
                return;
            }
            State().focused = Ref<UIInputField>();
            return;
        case Key::Escape: State().focused = Ref<UIInputField>(); return;
    }
}

void Reset() { State() = InputState{}; }

}  // namespace bs::ui_canvas
