#pragma once
// Names and digests of the hot-update files (metadata images and code assemblies),
// shared by the metadata and code stages. Every such file carries one name in the
// package folder's "Android" subfolder, in the data folder and under CDN + "HotUpdate/".
#include <map>
#include <optional>
#include <string>

namespace bs {

// version + "_" + assembly name + "_" + digest + ".bytes"; an unknown digest leaves its
// part empty, so the name still reads "1.2_A.dll_.bytes".
inline std::string VersionedFileName(const std::string& version, const std::string& assemblyName,
                                     const std::string& digest) {
    return version + "_" + assemblyName + "_" + digest + ".bytes";
}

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
