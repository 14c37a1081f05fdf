#pragma once
// The logo stage: with the configuration's logo switch on, the picture below the
// configuration's own cdn field, shown on the loading screen. It never ends the
// sequence: a fetch that fails, or a body that does not decode, leaves the logo hidden.
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

void LoadLogo(BootContext& boot, StageCallback callback);

}  // namespace bs
