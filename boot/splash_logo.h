#pragma once
// The logo stage: with the configuration's logo switch on, the picture below the
// configuration's own cdn field, shown on the loading screen. It never ends the
// sequence: a fetch that fails, or a body that does not decode, leaves the logo hidden.
// The logo is kept in the data folder with its answer's validators, so a later start
// asks only whether it changed (fetch/kept_copy.h).
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

void LoadLogo(BootContext& boot, StageCallback callback);
// Once the configuration is in: asks ahead for the logo the stage will fetch.
void AskLogoAhead(BootContext& boot);

}  // namespace bs
