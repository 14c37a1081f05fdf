#pragma once
// What the boot supervisor did in a run, in the final line and the report's "recovery".
#include <optional>

#include "player/run_outcome.h"
#include "recovery/boot_supervisor.h"

namespace bs::player {

// "started the last good release 1.0.1 after 1.0.2 failed: ...; started in 16 frames,
// ..." and the like: the outcome's final line told with what the supervisor did.
void TellRecovery(RunOutcome& outcome, const std::optional<RecoveryAction>& action);

}  // namespace bs::player
