#pragma once
// The checksum-manifest stage: reads "dll_" + version + ".json" into the context's md5,
// from the package folder when the configured version is the one shipped, else from the
// content server. The next stages start from inside the success handling, so that
// handling is guarded: whatever they raise before their first wait ends the boot
// sequence here, with the loader's routines stopped.
#include <string>

#include "fetch/fetch_callbacks.h"
#include "platform/routine.h"

namespace bs {

class BootContext;

void LoadDllMd5(BootContext& boot, StageCallback callback);

// Reads a manifest from the package folder into md5 (open to the game's code too).
Routine LoadStreamingAssetsPathMD5Android(BootContext& boot, std::string path, StageCallback succCallBack,
                                          StageCallback failCallBack);

}  // namespace bs
