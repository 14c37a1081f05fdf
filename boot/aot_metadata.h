#pragma once
// The two metadata stages: the images of the ahead-of-time assemblies go to the
// hot-update runtime before any code assembly loads. The web stage takes the names of
// aotWebDlls from the package, the data-folder cache or the content server, as the
// versions decide; the package stage takes what always ships in the package. Neither
// stops the loader's fetches when an entry fails: fetches in flight still finish.
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

void LoadMetadataForAOTAssembliesFromWeb(BootContext& boot, StageCallback callback);
void LoadMetadataForAOTAssemblies(BootContext& boot, StageCallback callback);

}  // namespace bs
