#pragma once
// The patch index of the configured version (fetch/patch_index.h), taken right after
// the manifest and before any hot-update file is asked for, so that every download of
// the run, the stage's own and the one made ahead, is patched by the same index.
//
// It is asked for only when it can help: the configured version comes from the content
// server and this device holds files of another version (a version key that differs).
// A fresh install and a device already up to date never ask. It is asked ahead with
// the manifest, so the boot waits for it only as long as the manifest's own transfer.
// A server without patches answers 404: the stage goes on without a line. An index
// that does not read, or that a signed release does not cover, leaves one info line;
// every download is then whole.
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

// Whether this run asks for the patch index at all.
bool PatchIndexWanted(const BootContext& boot);
// Once the configuration is in: asks for the index ahead, when it is wanted.
void AskPatchIndexAhead(BootContext& boot);
// Sets boot.patchIndex (or clears it) and completes; at once when it is not wanted.
void LoadPatchIndex(BootContext& boot, StageCallback callback);

}  // namespace bs
