// Link-time: defined once, in engine/ui_widgets.cpp.
#pragma once
// The UI widgets: the loading screen's texts, slider, buttons and images, and the
// input fields and toggles a game's screens use. Show and hide is the object's active
// flag, local scale its transform; these components hold what each widget displays.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "platform/enum_names.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/math.h"
#include "platform/object_ref.h"
#include "platform/picture.h"
#include "platform/template.h"

namespace bs {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };
template <>
struct EnumNames<FontStyle> {
    static constexpr std::array values{std::pair{FontStyle::Normal, "Normal"}, std::pair{FontStyle::Bold, "Bold"},
                                       std::pair{FontStyle::Italic, "Italic"},
                                       std::pair{FontStyle::BoldAndItalic, "BoldAndItalic"}};
};

// The placement of a UI object inside its parent: the object's transform together
// with the size it asks for. Position, rotation and scale are the transform's.
class RectTransform : public Component {
public:
    Vector2 sizeDelta{100, 100};
    // The anchored position with the transform's local z.
    Vector3 AnchoredPosition3D() const;
    void SetAnchoredPosition3D(const Vector3& position);
    void Fields(FieldVisitor& v) override { v.Field("sizeDelta", sizeDelta); }
};

class UIText : public Component {
public:
    std::string text;
    bool raycastTarget = true;
    FontStyle fontStyle = FontStyle::Normal;
    // In units of the 1920 x 1080 canvas the widgets are drawn on.
    int fontSize = 36;
    float lineSpacing = 1;
    bool supportRichText = true;
    void Fields(FieldVisitor& v) override;
};

// A bar between its minimum and maximum (0 and 1 unless set); values outside are
// kept at the nearest end.
class UISlider : public Component {
public:
    bool interactable = true;
    float Value() const { return value_; }
    void SetValue(float value);
    float MinValue() const { return min_; }
    float MaxValue() const { return max_; }
    // The value is clamped into the new range; a minimum above the maximum is swapped.
    void SetRange(float min, float max);
    void Fields(FieldVisitor& v) override;

private:
    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
};

// A listener stored with the widget: a method of a target object, called by name;
// templates set them ("onClick": [{"target": {"ref": "shop"}, "method": "Open"}]).
using PersistentListener = ObjectMethod;

// The message text of an event's argument ("true" / "false" for a flag).
inline std::string EventArgumentText() { return {}; }
inline std::string EventArgumentText(bool value) { return value ? "true" : "false"; }

// Delivers a persistent listener's call; defined by the engine with the scene's
// send-message facility. A listener whose target was destroyed is skipped with a warning.
void InvokePersistentListener(const PersistentListener& listener, const std::string& argument);

// An event with code listeners and persistent listeners. Invoke calls the persistent
// ones first, in order, then the code ones.
template <class... Args>
class UIEventOf {
public:
    void AddListener(std::function<void(Args...)> listener) { listeners_.push_back(std::move(listener)); }
    // Removes the code listeners; persistent ones stay, as they belong to the widget.
    void RemoveAllListeners() { listeners_.clear(); }
    std::size_t ListenerCount() const { return listeners_.size(); }

    void AddPersistentListener(GameObject& target, std::string methodName) {
        persistent_.push_back({Ref<GameObject>(target), std::move(methodName)});
    }
    std::size_t PersistentEventCount() const { return persistent_.size(); }
    const PersistentListener& PersistentListenerAt(std::size_t index) const { return persistent_.at(index); }
    // As a template reads and writes them.
    std::vector<PersistentListener>& PersistentListeners() { return persistent_; }

    void Invoke(Args... args) {
        // A listener may replace the listeners; run the ones registered at the call.
        auto persistent = persistent_;
        auto listeners = listeners_;
        const std::string argument = EventArgumentText(args...);
        for (auto& listener : persistent) InvokePersistentListener(listener, argument);
        for (auto& listener : listeners)
            if (listener) listener(args...);
    }

private:
    std::vector<PersistentListener> persistent_;
    std::vector<std::function<void(Args...)>> listeners_;
};

using UIEvent = UIEventOf<>;

class UIButton : public Component {
public:
    UIEvent onClick;
    bool interactable = true;
    // What a user's click does: the listeners run while the button is active, enabled
    // and interactable.
    void Click();
    void Fields(FieldVisitor& v) override {
        v.Field("interactable", interactable);
        v.Field("onClick", onClick.PersistentListeners());
    }
};

class UIImage : public Component {
public:
    std::shared_ptr<Picture> sprite;
    bool raycastTarget = true;
    bool fillCenter = true;
    float FillAmount() const { return fillAmount_; }
    // Kept in 0..1.
    void SetFillAmount(float amount);
    void Fields(FieldVisitor& v) override;

private:
    float fillAmount_ = 1;
};

class UIToggle : public Component {
public:
    UIEventOf<bool> onValueChanged;
    bool interactable = true;
    bool IsOn() const { return isOn_; }
    // Raises onValueChanged with the new state when the state changes.
    void SetIsOn(bool on);
    // What a user's click does while active, enabled and interactable.
    void Click();
    void Fields(FieldVisitor& v) override;

private:
    bool isOn_ = true;
};

class UIInputField : public Component {
public:
    enum class ContentType {
        Standard, Autocorrected, IntegerNumber, DecimalNumber, Alphanumeric, Name, EmailAddress, Password, Pin,
        Custom,
    };
    enum class LineType { SingleLine, MultiLineSubmit, MultiLineNewline };

    bool interactable = true;
    bool readOnly = false;
    ContentType contentType = ContentType::Standard;
    LineType lineType = LineType::SingleLine;

    const std::string& Text() const { return text_; }
    // Cut to the character limit (characters, not bytes).
    void SetText(std::string text);
    int CharacterLimit() const { return characterLimit_; }
    // 0 is no limit; a new limit cuts the present text; a negative limit counts as 0.
    void SetCharacterLimit(int limit);
    void Fields(FieldVisitor& v) override;

private:
    std::string text_;
    int characterLimit_ = 0;
};

template <>
struct EnumNames<UIInputField::ContentType> {
    using C = UIInputField::ContentType;
    static constexpr std::array values{
        std::pair{C::Standard, "Standard"},         std::pair{C::Autocorrected, "Autocorrected"},
        std::pair{C::IntegerNumber, "IntegerNumber"}, std::pair{C::DecimalNumber, "DecimalNumber"},
        std::pair{C::Alphanumeric, "Alphanumeric"}, std::pair{C::Name, "Name"},
        std::pair{C::EmailAddress, "EmailAddress"}, std::pair{C::Password, "Password"},
        std::pair{C::Pin, "Pin"},                   std::pair{C::Custom, "Custom"}};
};

template <>
struct EnumNames<UIInputField::LineType> {
    using L = UIInputField::LineType;
    static constexpr std::array values{std::pair{L::SingleLine, "SingleLine"},
                                       std::pair{L::MultiLineSubmit, "MultiLineSubmit"},
                                       std::pair{L::MultiLineNewline, "MultiLineNewline"}};
};

// Registers the widget kinds with the template format ("Text", "Slider", "Button",
// "Image", "Toggle", "InputField", "RectTransform").
void RegisterUIComponents();

}  // namespace bs
