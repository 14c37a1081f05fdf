#pragma once
// The native bridge as the game's scripts see it: the modules "AndroidMgr",
// "AndroidMsgReceive" and "MergeCode" (docs/hot_update.md lists them). Every function
// looks its component up when it is called; with none in the scene the call is a
// script error.

namespace bs {

class ScriptApi;

// Safe to call more than once: a second registration replaces the first.
void RegisterNativeBridgeScriptApi(ScriptApi& api);

}  // namespace bs
