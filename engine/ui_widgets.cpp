/*
 * Holds the widgets' state rules: setters clamp or trim what they are given, clicks count only on
 * active, interactable widgets, and each Fields() hands the serialized fields to a visitor. A
 * visitor may write straight into the members, so Fields() of the slider, image and input field
 * ends by running the setters again, which restores their limits. RegisterUIComponents() ties the
 * classes to their names in the component registry.
 */
#include <algorithm>

#include "platform/log.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace bs {

Vector3 RectTransform::AnchoredPosition3D() const {
    const Transform& t = gameObject().transform();
    return {t.anchoredPosition.x, t.anchoredPosition.y, t.localPosition.z};
}

// Depth lives in localPosition.z, while localPosition's x and y stay untouched.
void RectTransform::SetAnchoredPosition3D(const Vector3& position) {
    Transform& t = gameObject().transform();
    t.anchoredPosition = {position.x, position.y};
    t.localPosition.z = position.z;
}

void UIText::Fields(FieldVisitor& v) {
    v.Field("text", text);
    v.Field("raycastTarget", raycastTarget);
    EnumFieldByName(v, "fontStyle", fontStyle);
    v.Field("fontSize", fontSize);
    v.Field("lineSpacing", lineSpacing);
    v.Field("supportRichText", supportRichText);
}

void UISlider::SetValue(float value) { value_ = std::clamp(value, min_, max_); }

void UISlider::SetRange(float min, float max) {
    // A reversed range is put in order, since std::clamp needs min <= max: SetRange(10, 0) gives 0
    // to 10.
    if (min > max) std::swap(min, max);
    min_ = min;
    max_ = max;
    value_ = std::clamp(value_, min_, max_);
}

void UISlider::Fields(FieldVisitor& v) {
    v.Field("interactable", interactable);
    v.Field("minValue", min_);
    v.Field("maxValue", max_);
    v.Field("value", value_);
    // Must follow all three reads: it orders the limits and then clamps the value to them.
    SetRange(min_, max_);
}

void InvokePersistentListener(const PersistentListener& listener, const std::string& argument) {
    if (GameObject* target = listener.target.Get()) {
        SendMessageTo(*target, listener.methodName, argument);
        return;
    }
    // A missing target is logged and skipped, not raised as an error.
    Log::Warning("Event listener " + listener.methodName + "() skipped: its target object is missing");
}

void UIButton::Click() {
    if (IsActiveAndEnabled() && interactable) onClick.Invoke();
}

void UIImage::SetFillAmount(float amount) { fillAmount_ = std::clamp(amount, 0.0f, 1.0f); }

void UIImage::Fields(FieldVisitor& v) {
    // The visitor works on a plain Asset pointer, so the sprite passes through one. An asset that
    // is not a Picture leaves the sprite null.
    std::shared_ptr<Asset> asset = sprite;
    v.Field("sprite", asset);
    sprite = std::dynamic_pointer_cast<Picture>(asset);
    v.Field("raycastTarget", raycastTarget);
    v.Field("fillCenter", fillCenter);
    v.Field("fillAmount", fillAmount_);
    SetFillAmount(fillAmount_);
}

void UIToggle::SetIsOn(bool on) {
    // Setting the same state raises no event, so a listener that repeats the value cannot start a
    // loop.
    if (isOn_ == on) return;
    // Stored before the event, so listeners reading the toggle see the new state.
    isOn_ = on;
    onValueChanged.Invoke(isOn_);
}

void UIToggle::Click() {
    if (IsActiveAndEnabled() && interactable) SetIsOn(!isOn_);
}

void UIToggle::Fields(FieldVisitor& v) {
    v.Field("interactable", interactable);
    // Read without raising the event: a template sets the state, nobody changed it.
    v.Field("isOn", isOn_);
    v.Field("onValueChanged", onValueChanged.PersistentListeners());
}

namespace {
// Byte length of the first `characters` UTF-8 characters of text.
std::size_t Utf8Prefix(const std::string& text, std::size_t characters) {
    // For "aéb" and 2 characters this returns 3 bytes. A shorter text returns its full size, so
    // resizing to the result never lengthens it.
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < characters; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}
}  // namespace

void UIInputField::SetText(std::string text) {
    // A limit of 0 means no limit; otherwise it counts characters, not bytes.
    if (characterLimit_ > 0) text.resize(Utf8Prefix(text, static_cast<std::size_t>(characterLimit_)));
    text_ = std::move(text);
}

void UIInputField::SetCharacterLimit(int limit) {
    characterLimit_ = std::max(0, limit);
    // Runs the present text through SetText() again so that a lower limit trims it at once.
    SetText(std::move(text_));
}

void UIInputField::Fields(FieldVisitor& v) {
    v.Field("interactable", interactable);
    v.Field("readOnly", readOnly);
    EnumFieldByName(v, "contentType", contentType);
    EnumFieldByName(v, "lineType", lineType);
    v.Field("characterLimit", characterLimit_);
    v.Field("text", text_);
    SetCharacterLimit(characterLimit_);
}

void RegisterUIComponents() {
    ComponentRegistry::Register<UIText>("Text");
    ComponentRegistry::Register<UISlider>("Slider");
    ComponentRegistry::Register<UIButton>("Button");
    ComponentRegistry::Register<UIImage>("Image");
    ComponentRegistry::Register<UIToggle>("Toggle");
    ComponentRegistry::Register<UIInputField>("InputField");
    ComponentRegistry::Register<RectTransform>("RectTransform");
}

}  // namespace bs
