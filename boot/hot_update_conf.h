#pragma once
// The configuration stage: the remote configuration for the running application
// version, read into the context's hotUpdateData (replaced as a whole). A failed or
// refused fetch stops the loader's fetches and ends the sequence; text that is not a
// configuration raises, which ends the routine.
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

void LoadHotFixConf(BootContext& boot, StageCallback callback);

}  // namespace bs
