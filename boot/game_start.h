#pragma once
// The boot sequence's last step: the base bundle, from the package folder or from the
// content server, and the game's root object instantiated from it. The bundle is
// released as soon as the game exists; what was made from it lives on. Nothing here
// retries or caches the bundle; a download is checked only against a release index.
#include <string>

#include "platform/routine.h"

namespace bs {

class BootContext;

void LoadGame(BootContext& boot);

// Opens the base bundle read from the package folder and starts the game from it.
Routine LoadStreamingAssetsPathBaseAndroid(BootContext& boot, std::string path);
// The same from a package folder that is a plain directory, without a request.
Routine DownloadFromStreamingAssetsIOS(BootContext& boot, std::string path);

}  // namespace bs
