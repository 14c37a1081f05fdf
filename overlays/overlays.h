#pragma once
// The overlays' component kinds, under the names that templates and the game's
// scripts attach them by: "FPSShow", "TestLockFPS", "EditorStatsTips" and
// "ConsoleToScreen". FPSUtils is no component: the game's code drives and reads it.

namespace bs {

void RegisterOverlays();
// Forgets the process-wide state (FPSUtils), for tests that start afresh.
void ResetOverlayStatics();

}  // namespace bs
