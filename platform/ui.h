#pragma once
// The UI widgets of the loading screen. Show and hide is the object's active flag,
// local scale its transform; these components hold what each widget displays.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/picture.h"
#include "platform/template.h"

namespace bs {

class UIText : public Component {
public:
    std::string text;
    void Fields(FieldVisitor& v) override { v.Field("text", text); }
};

// A bar from 0 to 1; values outside are shown at the nearest end.
class UISlider : public Component {
public:
    float Value() const { return value_; }
    void SetValue(float value);
    void Fields(FieldVisitor& v) override;

private:
    float value_ = 0;
};

// A click event with listeners, as buttons have.
class UIEvent {
public:
    void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    void RemoveAllListeners() { listeners_.clear(); }
    std::size_t ListenerCount() const { return listeners_.size(); }
    void Invoke();

private:
    std::vector<std::function<void()>> listeners_;
};

class UIButton : public Component {
public:
    UIEvent onClick;
    // What a user's click does: the listeners run while the button is active and enabled.
    void Click();
};

class UIImage : public Component {
public:
    std::shared_ptr<Picture> sprite;
    void Fields(FieldVisitor& v) override;
};

// Registers the widget kinds with the template format ("Text", "Slider", "Button", "Image").
void RegisterUIComponents();

}  // namespace bs
