#pragma once
// The boot supervisor (recovery/) reaches the loader only through what this binds: the
// loader's public operations, as a game's code would use them.
#include "recovery/boot_controls.h"

namespace bs {

BootControls LoaderControls();

// Makes the supervisor when the package enables it, before a start boots (ReLoadDll).
void StartSupervisorIfEnabled();

}  // namespace bs
