#pragma once
// Digests of the hot-update files (metadata images and code assemblies), shared by the
// metadata and code stages. Their names (VersionedFileName) are the content layout's.
#include <map>
#include <optional>
#include <string>

#include "fetch/content_layout.h"

namespace bs {

// The manifest's digest for a file base name + ".bytes"; absent matches no digest.
inline std::optional<std::string> ManifestDigest(const std::map<std::string, std::string>& md5,
                                                 const std::string& key) {
    auto it = md5.find(key);
    if (it == md5.end()) return std::nullopt;
    return it->second;
}

// How the log lines write a decision.
inline const char* TrueFalse(bool value) { return value ? "True" : "False"; }

}  // namespace bs
