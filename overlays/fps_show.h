#pragma once
// A text widget that shows the smoothed frame rate with one decimal ("59.6"), or "0"
// in a frame of no time (a paused game), while the component is enabled.
#include <string>

#include "platform/component.h"
#include "platform/object_ref.h"
#include "platform/template.h"
#include "platform/ui.h"

namespace bs {

class FPSShow : public Component {
public:
    // The widget that shows the value; scene data, never set by the component.
    Ref<UIText> fpsText;
    // Frames per second, smoothed; starts high so that a new meter settles downwards.
    float fps = 90;
    static constexpr const char* FPS_S_0 = "0";

    void Fields(FieldVisitor& v) override {
        v.Field("fpsText", fpsText);
        v.Field("fps", fps);
    }

    // "59.6", "120.0": fixed point with exactly one digit after the point.
    static std::string OneDecimal(float value);

protected:
    void OnUpdate() override;

private:
    void Show(const std::string& text);
    bool missingTextLogged_ = false;
};

}  // namespace bs
