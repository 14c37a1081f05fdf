#pragma once
// Patches from the releases a player may still hold to this one, so an update costs
// what changed (docs/patches.md).
//
//   AddPatches(release, {outputFolder, previousTrees, 3});
//
// Earlier releases are read from what the trees hold: every manifest
// HotUpdate/dll_VERSION.json names its versioned files; a release's base bundle is the
// copy the tree's release history saved, or the tree's own while its configuration
// names that release. The nearest `versions` versions below this one (by version
// order; this version's earlier publication first, when it differs) are patched from.
#include <string>
#include <vector>

#include "player/publish/publication.h"

namespace bs::publish {

struct PatchSources {
    // The folder the release is written to, read before it is written; may not exist.
    std::string outputFolder;
    // Further trees of earlier releases (--previous), read after the output folder.
    std::vector<std::string> previousTrees;
    int versions = 3;  // how many earlier versions to patch from; 0: none
};

// A patch is kept when it is under half the bytes of the file it replaces.
inline constexpr double kKeptPatchShare = 0.5;

// The index of the patches to a version, beside its manifest.
std::string PatchIndexPath(const std::string& version);

// Adds the patches worth keeping and the patch index to release.content (nothing when
// no tree holds an earlier release) and returns the index's path, or "" when none was
// written. A note says what was kept. Raises bs::Error when a patch cannot be made.
std::string AddPatches(Publication& release, const PatchSources& sources);

}  // namespace bs::publish
