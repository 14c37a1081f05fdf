/*
 * Keeps one running average for the process, each Update continuing from the last.
 */
#include "overlays/fps_utils.h"

#include "overlays/frame_rate_smoothing.h"
#include "platform/time.h"

namespace bs {

float FPSUtils::fps = 0;

void FPSUtils::Update() { fps = SmoothFrameRate(fps, Time::DeltaTime()); }

}  // namespace bs
