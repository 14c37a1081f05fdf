#pragma once
// The package metadata stage: the images that always ship in the package (the engine's
// JNI module, the configuration's aotLocalDlls, less what the web stage owns) go to the
// hot-update runtime. A failed entry ends the sequence without stopping the loader's
// fetches.
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

void LoadMetadataForAOTAssemblies(BootContext& boot, StageCallback callback);

}  // namespace bs
