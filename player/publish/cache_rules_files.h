#pragma once
// The cache rules of a published tree, in the two forms hosts read: "_headers" (static
// hosts) and an nginx snippet, both written at the tree's root after its files.
#include <string>

namespace bs::publish {

// Lists every file of the folder (older releases kept there included) in "_headers".
// Raises bs::Error naming a file that cannot be written.
void WriteCacheRules(const std::string& folder);

}  // namespace bs::publish
