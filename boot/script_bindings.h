#pragma once
// The shell's public operations as the game's scripts see them: the modules "LoadDll",
// "UILoader", "Application" and the native bridge's (docs/hot_update.md lists them). The runtime's own "Log" module is the
// engine log. Whoever provides the hot-update runtime registers these on it:
//
//   auto runtime = std::make_shared<HotUpdateRuntime>();
//   ProvideService<HotUpdateRuntime>(runtime);
//   RegisterShellScriptApi(runtime->Api());
//
// Every function looks its component up when it is called, so the modules stay valid
// across a destroyed and re-created loader or loading screen; with none in the scene
// the call is a script error.

namespace bs {

class ScriptApi;

// Safe to call more than once: a second registration replaces the first.
void RegisterShellScriptApi(ScriptApi& api);

}  // namespace bs
