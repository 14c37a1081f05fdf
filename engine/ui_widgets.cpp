#include <algorithm>

#include "platform/log.h"
#include "platform/ui.h"

namespace bs {

void UISlider::SetValue(float value) { value_ = std::clamp(value, 0.0f, 1.0f); }

void UISlider::Fields(FieldVisitor& v) {
    v.Field("value", value_);
    value_ = std::clamp(value_, 0.0f, 1.0f);
}

void UIEvent::Invoke() {
    // A listener may replace the listeners; run the ones registered at the click.
    auto listeners = listeners_;
    for (auto& listener : listeners)
        if (listener) listener();
}

void UIButton::Click() {
    if (IsActiveAndEnabled()) onClick.Invoke();
}

void UIImage::Fields(FieldVisitor& v) {
    std::shared_ptr<Asset> asset = sprite;
    v.Field("sprite", asset);
    sprite = std::dynamic_pointer_cast<Picture>(asset);
}

void RegisterUIComponents() {
    ComponentRegistry::Register<UIText>("Text");
    ComponentRegistry::Register<UISlider>("Slider");
    ComponentRegistry::Register<UIButton>("Button");
    ComponentRegistry::Register<UIImage>("Image");
}

}  // namespace bs
