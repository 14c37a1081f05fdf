#pragma once
// Which data-folder copy of a hot-update file may stand in for a download. It guards
// what code reaches the runtime, so both hot-update stages ask these functions and
// nothing else decides it.
//
// The version key in the settings store and the file's versioned name vouch only for
// what was written once: a copy torn by a crash, altered on the device or cut short is
// still found under the same name. So a copy is used only when
//   1. the store's version for it is the version asked for (an absent version never
//      matches, not even an empty store entry),
//   2. the data folder holds the file, and
//   3. once read (and unpacked when files are packed) its digest is the expected one.
// Anything else counts exactly as no copy at all: the file is downloaded again and the
// download is checked as usual. A damaged copy therefore never ends the boot.
#include <optional>
#include <string>

namespace bs {

// Rule 1: what the ".cache:" log lines report.
bool CacheTrusted(const std::optional<std::string>& wantedVersion, const std::string& storedVersion);

// Rules 1 and 2: whether the copy is read at all.
bool ReadsCachedCopy(bool cacheTrusted, bool dataFolderExists, bool fileExists);

// Rule 3: the digest of the bytes as the stages use them, nullopt when the copy could
// not be read or unpacked. No expected digest means no copy is good enough.
bool CachedCopyVerified(const std::optional<std::string>& digest, const std::optional<std::string>& expectedDigest);

}  // namespace bs
