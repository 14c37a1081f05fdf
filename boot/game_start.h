#pragma once
// The boot sequence's last step: the base bundle, from the package folder or from the
// content server, and the game's root object instantiated from it. The bundle is
// released as soon as the game exists; what was made from it lives on. A download is
// checked only against a release index, and kept in the data folder with its
// validators, so the next start asks only whether it changed (fetch/kept_copy.h).
#include <string>

#include "platform/routine.h"

namespace bs {

class BootContext;

void LoadGame(BootContext& boot);
// Once the configuration is in: asks ahead for the base bundle the stage will download.
void AskBaseBundleAhead(BootContext& boot);
// Once the patch index is in: the patch and the bundle's validators, or the bundle whole,
// when AskBaseBundleAhead left it for the index.
void AskBaseBundleAfterPatchIndex(BootContext& boot);
// The download of the whole bundle, asked as the stage will ask.
void AskWholeBaseBundleAhead(BootContext& boot);

// Opens the base bundle read from the package folder and starts the game from it.
Routine LoadStreamingAssetsPathBaseAndroid(BootContext& boot, std::string path);
// The same from a package folder that is a plain directory, without a request.
Routine DownloadFromStreamingAssetsIOS(BootContext& boot, std::string path);

}  // namespace bs
