#pragma once
// Advice for a publication written over an earlier one: what the new release costs
// players, read from the configuration and manifest the folder held before.
#include <optional>
#include <string>

#include "player/publish/publication.h"

namespace bs::publish {

// A sentence when the release raises `version` although the main assembly alone
// changed (a new `mainversion` would have players fetch that one file, not every
// hot-update file again), or although nothing changed at all. Nothing otherwise, or
// when the folder holds no earlier release of the same application version.
std::optional<std::string> UpdateHint(const std::string& outputFolder, const Publication& release);

}  // namespace bs::publish
