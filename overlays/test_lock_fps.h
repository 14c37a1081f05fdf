#pragma once
// Sets the application's target frame rate when it is created, and shows the frame
// rate counted over each half second of real time ("60 FPS").
//
// The schedule of periods advances from its previous end, not from the clock: after a
// stall, every following frame closes one period (with a small count) until the
// schedule has caught up with the clock.
#include <cstdint>

#include "platform/component.h"
#include "platform/object_ref.h"
#include "platform/template.h"
#include "platform/ui.h"

namespace bs {

class TestLockFPS : public Component {
public:
    static constexpr float fpsMeasurePeriod = 0.5f;
    static constexpr const char* display = "{0} FPS";

    // The widget that shows the rate; scene data, never set by the component.
    Ref<UIText> m_Text;
    // The target frame rate; 0 or less runs the player unpaced.
    std::int32_t FPS = 60;

    void Fields(FieldVisitor& v) override {
        v.Field("m_Text", m_Text);
        v.Field("FPS", FPS);
    }

protected:
    void OnCreated() override;
    void OnUpdate() override;

private:
    std::int32_t m_FpsAccumulator = 0;
    float m_FpsNextPeriod = 0;
    std::int32_t m_CurrentFps = 0;
    bool missingTextLogged_ = false;
};

}  // namespace bs
