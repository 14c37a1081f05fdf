#pragma once
// Wiring of the shell into the engine, for the player and the tests.

namespace bs {

// Registers the shell's component kinds ("LoadDll", "UILoader", "ReLoadDll",
// "WebRequest", "Debugger", the native bridge's and the overlays'), the built-in
// templates and the start scene. Safe to call more than once.
void RegisterShell();

// Clears every class-wide slot and value of the shell (the loader's cdn and instance,
// the loading screen's, the debugger's and the native bridge's instances, the shared
// frame-rate meter's value), so each
// test starts as a fresh process would.
void ResetShellStatics();

}  // namespace bs
