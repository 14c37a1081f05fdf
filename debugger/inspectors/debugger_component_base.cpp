/*
 * Gives the inspectors their number fields and labelled rows on an immediate-mode GUI. A row opens
 * a horizontal group, draws its label, hands the value to a field and returns what the caller is
 * to store. The number fields turn the value into text, compare what comes back with that text,
 * and parse only when the two differ. A value thus makes a round trip on each pass, and the caller
 * stores the result whether or not it changed.
 */
#include "debugger/inspectors/debugger_component_base.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "debugger/debugger_colors.h"
#include "platform/game_object.h"
#include "platform/services.h"

namespace bs {

namespace {

// Accepts a text only if the whole of it is a number: "12a" stops at the letter, "1.5" read as an
// integer stops at the point, and an integer too large for T reports an error. All of these give
// nullopt, as do an empty text and a leading space or plus sign.
template <class T>
std::optional<T> Parse(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which must not reach a component's fields.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return std::nullopt;
    return value;
}

template <class T>
std::string ToText(T value) {
    char buffer[64];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

// Degrees in 0 (inclusive) to 360 (exclusive).
float PositiveAngle(float degrees) {
    // fmod keeps the sign of its input: 450 gives 90, while -90 stays -90 and becomes 270 on the
    // next line.
    float a = std::fmod(degrees, 360.0f);
    if (a < 0) a += 360.0f;
    // A tiny negative angle such as -0.000001 rounds to exactly 360 when 360 is added, so it is
    // folded to 0 to keep the upper end exclusive.
    return a >= 360.0f ? 0.0f : a;
}

}  // namespace

// Six significant digits, the most a float holds for sure: a position stepped by 0.1
// sixty-one times reads 6.1, not 6.0999985. The shown text stands for the value only;
// what is not edited is written back exactly as it was read (the fields below).
// A negative zero (a rotation of -0, say) reads as 0: people type 0.
std::string DebuggerComponentBase::NumberText(float value) {
    if (value == 0) return "0";
    char buffer[64];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buffer, ptr) : ToText(value);
}
std::string DebuggerComponentBase::NumberText(std::int32_t value) { return ToText(value); }

Gui& DebuggerComponentBase::GUI() const { return Service<Gui>(); }

float DebuggerComponentBase::FloatField(float value) {
    const std::string shown = NumberText(value);
    const std::string typed = GUI().TextField(shown);
    // Parsing the shown text back would lose digits: 1234567 is shown as 1.23457e+06, which reads
    // as 1234570.
    if (typed == shown) return value;
    return Parse<float>(typed).value_or(value);
}

std::int32_t DebuggerComponentBase::IntField(std::int32_t value) {
    const std::string shown = NumberText(value);
    const std::string typed = GUI().TextField(shown);
    if (typed == shown) return value;
    return Parse<std::int32_t>(typed).value_or(value);
}

Vector3 DebuggerComponentBase::Vector3Field(Vector3 v) {
    const std::string shown[3] = {NumberText(v.x), NumberText(v.y), NumberText(v.z)};
    std::string typed[3];
    // All three fields are drawn before anything is compared, so the pass issues the same controls
    // whatever the user typed.
    for (int i = 0; i < 3; ++i) typed[i] = GUI().TextField(shown[i]);
    if (typed[0] == shown[0] && typed[1] == shown[1] && typed[2] == shown[2]) return v;
    // A part whose text was not edited keeps its exact value, not the shown one's.
    auto x = typed[0] == shown[0] ? v.x : Parse<float>(typed[0]);
    auto y = typed[1] == shown[1] ? v.y : Parse<float>(typed[1]);
    auto z = typed[2] == shown[2] ? v.z : Parse<float>(typed[2]);
    // One part that does not parse discards the edits of the other two as well; the vector is
    // taken whole or not at all.
    if (!x || !y || !z) return v;
    return {*x, *y, *z};
}

// Works like Vector3Field on two parts; z is always 0, and Vector2Row drops it.
Vector3 DebuggerComponentBase::Vector2Field(Vector2 v) {
    const std::string shown[2] = {NumberText(v.x), NumberText(v.y)};
    std::string typed[2];
    for (int i = 0; i < 2; ++i) typed[i] = GUI().TextField(shown[i]);
    if (typed[0] == shown[0] && typed[1] == shown[1]) return {v.x, v.y, 0};
    auto x = typed[0] == shown[0] ? v.x : Parse<float>(typed[0]);
    auto y = typed[1] == shown[1] ? v.y : Parse<float>(typed[1]);
    if (!x || !y) return {v.x, v.y, 0};
    return {*x, *y, 0};
}

void DebuggerComponentBase::EnabledHeader(Component& component) {
    Gui& gui = GUI();
    // The colour is chosen before the toggle is drawn, so a click changes it on the next pass.
    // SetEnabled is called on each pass, even when the flag is unchanged.
    gui.SetContentColor(component.Enabled() ? debugger_colors::kWhite : debugger_colors::kGrey);
    component.SetEnabled(gui.Toggle(component.Enabled(), "Enabled"));
}

float DebuggerComponentBase::FloatRow(std::string_view label, float value) {
    GUI().BeginHorizontal();
    GUI().Label(label);
    value = FloatField(value);
    GUI().EndHorizontal();
    return value;
}

std::int32_t DebuggerComponentBase::IntRow(std::string_view label, std::int32_t value) {
    GUI().BeginHorizontal();
    GUI().Label(label);
    value = IntField(value);
    GUI().EndHorizontal();
    return value;
}

std::string DebuggerComponentBase::TextAreaRow(std::string_view label, const std::string& text) {
    GUI().BeginHorizontal();
    GUI().Label(label);
    std::string result = GUI().TextArea(text);
    GUI().EndHorizontal();
    return result;
}

Vector3 DebuggerComponentBase::VectorRow(std::string_view label, Vector3 v) {
    GUI().BeginHorizontal();
    GUI().Label(label, nullptr, GuiOptions::FixedWidth(60));
    v = Vector3Field(v);
    GUI().EndHorizontal();
    return v;
}

Vector2 DebuggerComponentBase::Vector2Row(std::string_view label, Vector2 v) {
    GUI().BeginHorizontal();
    GUI().Label(label, nullptr, GuiOptions::FixedWidth(60));
    const Vector3 r = Vector2Field(v);
    GUI().EndHorizontal();
    return {r.x, r.y};
}

void DebuggerComponentBase::RotationRow(Transform& transform) {
    const Vector3 euler = transform.Rotation().ToEulerDegrees();
    // An angle of -90 is shown as 270. Typed angles may lie outside the range; they are brought
    // back into it when next read.
    const Vector3 shown{PositiveAngle(euler.x), PositiveAngle(euler.y), PositiveAngle(euler.z)};
    transform.SetRotation(Quaternion::FromEulerDegrees(VectorRow("Rotation:", shown)));
}

void DebuggerComponentBase::LabelRow(std::string_view text) {
    GUI().BeginHorizontal();
    GUI().Label(text);
    GUI().EndHorizontal();
}

bool DebuggerComponentBase::ToggleRow(std::string_view text, bool value) {
    GUI().BeginHorizontal();
    value = GUI().Toggle(value, text);
    GUI().EndHorizontal();
    return value;
}

bool DebuggerComponentBase::ButtonEnabledIf(bool enabled, std::string_view text) {
    Gui& gui = GUI();
    const bool was = gui.Enabled();
    // Joined with the earlier state, so a button inside a disabled area stays disabled; that state
    // is restored below for the controls that follow.
    gui.SetEnabled(was && enabled);
    const bool clicked = gui.Button(text);
    gui.SetEnabled(was);
    return clicked && enabled;
}

}  // namespace bs
