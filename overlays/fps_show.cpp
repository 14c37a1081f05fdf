/*
 * Feeds each frame's time into the shared smoothing and writes the result to the text widget. The
 * average lives in fps between frames, so a frame of no time shows "0" without losing it.
 */
#include "overlays/fps_show.h"

#include <cstdio>

#include "overlays/frame_rate_smoothing.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/time.h"

namespace bs {

std::string FPSShow::OneDecimal(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

void FPSShow::OnUpdate() {
    const float dt = Time::DeltaTime();
    if (dt == 0) {
        Show(FPS_S_0);
        return;
    }
    // From 90 with dt 0.02 the weight is about 0.038, giving about 88.5.
    fps = SmoothFrameRate(fps, dt);
    Show(OneDecimal(fps));
}

void FPSShow::Show(const std::string& text) {
    if (UIText* widget = fpsText.Get()) {
        widget->text = text;
        return;
    }
    // Said once: the meter keeps measuring, and a frame loop must not fill the log.
    if (missingTextLogged_) return;
    missingTextLogged_ = true;
    Log::Error("FPSShow on '" + gameObject().Name() + "': no text widget (fpsText) to show the frame rate in");
}

}  // namespace bs
