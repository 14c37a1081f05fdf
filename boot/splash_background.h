#pragma once
// The background-picture stage, after the manifest: the configuration's display
// switches (slider, lock tips, health advice), then the background picture, shown from
// the data-folder copy when the stored name is the configured one, else downloaded and
// shown when it arrives. It never ends the sequence: a fetch that fails counts as done.
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

void LoadBg(BootContext& boot, StageCallback callback);

}  // namespace bs
