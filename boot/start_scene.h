#pragma once
// The built-in scene the player boots and the built-in templates of the shell, as
// engine template text. RegisterShell (boot/shell.h) registers them.

namespace bs {

inline constexpr const char* kStartSceneName = "Start_HotFix";
// The name of the loader's object, which the native host addresses its path message to.
inline constexpr const char* kLoaderObjectName = "LoadDll";

const char* StartSceneText();
const char* DebuggerTemplateText();

}  // namespace bs
