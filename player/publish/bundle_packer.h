#pragma once
// Packs a folder into a bundle (docs/bundles.md) the same way every time: entries in
// sorted order, one fixed timestamp and fixed attributes, so the same files give a
// byte-identical bundle on any machine and at any time.
#include <string>

#include "platform/bytes.h"

namespace bs::publish {

// Every regular file below folder becomes an entry under its relative path ("/"
// separated). A folder without the marker "bundle.json" gets the marker {"format": 1}.
// Raises PublishError when the folder is missing or holds no template file, and
// bs::Error when the archive cannot be made.
Bytes PackBundle(const std::string& folder);

}  // namespace bs::publish
