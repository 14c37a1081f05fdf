#pragma once
// The ahead-of-time assemblies an application is built with: the only ones a metadata
// image may be for. The runtime knows a few by default; a game names its own in its
// publish file ("aheadOfTimeAssemblies"), and publish writes them into the package,
// which is the application, so that the program booting it knows them too.
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace bs::publish {

// Beside the package's manifests and images, in its "Android" folder.
inline constexpr const char* kAheadOfTimeListFile = "aot_assemblies.json";

// The runtime's defaults, then the extra names not among them, each once.
std::vector<std::string> AheadOfTimeAssemblies(const std::vector<std::string>& extra);

// The file's bytes: a JSON array of the extra names.
Bytes AheadOfTimeListFile(const std::vector<std::string>& extra);

// What a package was built with: the defaults and the names of its list file, when it
// has one. Raises bs::Error naming the file when it is not a JSON array of names.
std::vector<std::string> PackageAheadOfTimeAssemblies(const std::string& packageFolder);

}  // namespace bs::publish
