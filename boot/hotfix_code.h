#pragma once
// Code loading: the game's hot-fix assemblies, one after the other, each from the
// package, the data-folder cache or the content server as its version decides, with
// one result for the whole request (0 every assembly loaded, 1 one was not). Open to
// the game's code through the loader's LoadAssemblyCSharps.
#include <string>

#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

// With an empty override the configuration's hotfixDlls not yet loaded, else only the
// named assembly; an assembly already in the registry counts as loaded.
void LoadAssemblyCSharps(BootContext& boot, ResultCallback callback, std::string overrideHotfixDllName = "");
// Once the manifest is in: asks ahead for every assembly of the configuration that the
// stage will download, by its own rules as they stand now.
void AskCodeAhead(BootContext& boot);
// Once the configuration is in, before the manifest: compiles ahead the data-folder
// copies the stage will likely read, by their version keys (boot/code_ahead.h).
void CompileLikelyCodeAhead(BootContext& boot);
// The settings-store key of an assembly's version: "assemblyversion" + name + ".bytes".
std::string AssemblyVersionKey(const std::string& name);

}  // namespace bs
