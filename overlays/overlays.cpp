/*
 * Binds the overlay components to their registered names and resets the overlay state that
 * outlives any instance.
 */
#include "overlays/overlays.h"

#include "overlays/console_to_screen.h"
#include "overlays/editor_stats_tips.h"
#include "overlays/fps_show.h"
#include "overlays/fps_utils.h"
#include "overlays/test_lock_fps.h"

namespace bs {

void RegisterOverlays() {
    ComponentRegistry::Register<FPSShow>("FPSShow");
    ComponentRegistry::Register<TestLockFPS>("TestLockFPS");
    ComponentRegistry::Register<EditorStatsTips>("EditorStatsTips");
    ComponentRegistry::Register<ConsoleToScreen>("ConsoleToScreen");
}

// The components keep their changing state in instance members, so only FPSUtils needs this.
void ResetOverlayStatics() { FPSUtils::ResetClassState(); }

}  // namespace bs
