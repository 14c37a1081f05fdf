#pragma once
// The base of the scene page's component inspectors. The page makes an inspector with
// its parameterless constructor, sets Target, calls OnEnable once, then OnDebuggerGUI
// on every drawing pass while its component stays selected and alive. An inspector
// draws inside the box the page opens for it, in the GUI's default styles.
//
// The field operations draw text fields for numbers and return the value to write
// back: the parsed input when the user changed a text and it parses, the value given
// otherwise, so an edit can only pass through texts that parse.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/component.h"
#include "platform/enum_names.h"
#include "platform/gui.h"
#include "platform/math.h"
#include "platform/object_ref.h"

namespace bs {

class DebuggerComponentBase {
public:
    virtual ~DebuggerComponentBase() = default;

    // The component being inspected; set by the page before OnEnable.
    Ref<Component> Target;

    // Binds to Target and gathers what is shown unchanged while the inspector lives.
    virtual void OnEnable() = 0;
    // Draws one pass.
    virtual void OnDebuggerGUI() = 0;
    virtual void Reset() { Target = nullptr; }

    // The text form of numbers in the fields: the shortest text that reads back as
    // the same value ("12", "12.5", "0.1").
    static std::string NumberText(float value);
    static std::string NumberText(std::int32_t value);

protected:
    DebuggerComponentBase() = default;

    float FloatField(float value);
    std::int32_t IntField(std::int32_t value);
    Vector3 Vector3Field(Vector3 v);
    Vector3 Vector2Field(Vector2 v);
    // One toggle per value in the enumeration's order, acting as a radio group.
    template <NamedEnum E>
    E EnumField(E value) {
        E chosen = value;
        for (const auto& [e, name] : EnumValues<E>())
            if (GUI().Toggle(chosen == e, name)) chosen = e;
        return chosen;
    }

    // ---- the drawing rules the inspectors share ----
    Gui& GUI() const;
    // White for an enabled component, grey for a disabled one, for the rest of the
    // inspector; the "Enabled" toggle writes the flag back.
    void EnabledHeader(Component& component);
    // A row: the label, then a float / int field.
    float FloatRow(std::string_view label, float value);
    std::int32_t IntRow(std::string_view label, std::int32_t value);
    // A row: the label, then a multi-line text area.
    std::string TextAreaRow(std::string_view label, const std::string& text);
    // A row: a label 60 wide, then three (two) number fields.
    Vector3 VectorRow(std::string_view label, Vector3 v);
    Vector2 Vector2Row(std::string_view label, Vector2 v);
    // The "Rotation:" row: the world rotation as positive Euler angles in degrees,
    // written back rebuilt from the three angles.
    void RotationRow(Transform& transform);
    // A row holding one label.
    void LabelRow(std::string_view text);
    // A row holding one toggle.
    bool ToggleRow(std::string_view text, bool value);
    // A button that takes no input while `enabled` is false.
    bool ButtonEnabledIf(bool enabled, std::string_view text);
    // The rows every mesh renderer starts with: enabled, shadows received and cast.
    template <class Renderer>
    void RendererRows(Renderer& renderer) {
        EnabledHeader(renderer);
        renderer.receiveShadows = GUI().Toggle(renderer.receiveShadows, "Receive Shadows");
        LabelRow("Cast Shadows: ");
        GUI().BeginHorizontal();
        renderer.shadowCastingMode = EnumField(renderer.shadowCastingMode);
        GUI().EndHorizontal();
    }
};

}  // namespace bs
