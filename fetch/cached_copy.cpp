/*
 * Compares values the caller has already gathered, touching neither disk nor store.
 */
#include "fetch/cached_copy.h"

namespace bs {

bool CacheTrusted(const std::optional<std::string>& wantedVersion, const std::string& storedVersion) {
    return wantedVersion.has_value() && *wantedVersion == storedVersion;
}

bool ReadsCachedCopy(bool cacheTrusted, bool dataFolderExists, bool fileExists) {
    return cacheTrusted && dataFolderExists && fileExists;
}

// Both must be present: comparing the optionals directly would make two absent digests equal.
bool CachedCopyVerified(const std::optional<std::string>& digest, const std::optional<std::string>& expectedDigest) {
    return digest && expectedDigest && *digest == *expectedDigest;
}

}  // namespace bs
