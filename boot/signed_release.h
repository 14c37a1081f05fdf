#pragma once
// The release index stage, first in the chain: with the team's public key in the
// package, the boot takes the signed index of this application version from the content
// server, and every later stage checks what it fetches against it (fetch/release_index.h
// holds the rules). Without a key this stage does nothing at all: no line, no request.
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

void LoadReleaseIndex(BootContext& boot, StageCallback callback);

}  // namespace bs
