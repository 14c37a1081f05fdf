#pragma once
// The web metadata stage: the images of the ahead-of-time assemblies named by the
// configuration's aotWebDlls, each from the package, the data-folder cache or the
// content server as the versions decide, go to the hot-update runtime before any code
// assembly loads. A failed entry ends the sequence without stopping the loader's
// fetches: those in flight still finish.
#include <cstddef>
#include <string>
#include <unordered_set>

#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;
class FrameSlice;

void LoadMetadataForAOTAssembliesFromWeb(BootContext& boot, StageCallback callback);
// Once the manifest is in: asks ahead for every image the stage will download, by the
// stage's own rules as they stand now, in the order of aotWebDlls from entry `next` on,
// until `slice` is spent. True once every entry has been asked (`next` is then past the
// end); otherwise `next` is where the following slice goes on.
// `partials`: the partial downloads lying in the data folder (listed once for the pass).
// `readsAhead` counts the cached copies read ahead so far (the first few are).
bool AskWebAotMetadataAhead(BootContext& boot, std::size_t& next, std::size_t& readsAhead, const FrameSlice& slice,
                            const std::unordered_set<std::string>& partials);

}  // namespace bs
