#pragma once
// The web metadata stage: the images of the ahead-of-time assemblies named by the
// configuration's aotWebDlls, each from the package, the data-folder cache or the
// content server as the versions decide, go to the hot-update runtime before any code
// assembly loads. A failed entry ends the sequence without stopping the loader's
// fetches: those in flight still finish.
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

void LoadMetadataForAOTAssembliesFromWeb(BootContext& boot, StageCallback callback);

}  // namespace bs
