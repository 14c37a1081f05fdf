#pragma once
// A file fetched again at every start, kept in the data folder with the validators its
// answer came with (ETag, Last-Modified), so the next start asks only whether it changed
// (If-None-Match, If-Modified-Since) and uses the copy on a 304. The copy is trusted no
// more than a download: whoever uses it checks it as one.
//
// The validators live in a sidecar beside the copy, written after the copy: a copy
// without one is never revalidated, so a torn write can only cost a download.
#include <optional>
#include <string>

#include "platform/bytes.h"

namespace bs {

struct Validators {
    std::string etag;
    std::string lastModified;
    // The copy's MD5 when it was kept, for copies the boot cannot check otherwise (a
    // picture without a release index); empty when not recorded.
    std::string digest{};
    bool Empty() const { return etag.empty() && lastModified.empty(); }
};

// The sidecar of a kept copy.
std::string ValidatorsFile(const std::string& copy);

// The validators kept with the copy at `copy`, when both the copy and its sidecar are
// there and the sidecar names at least one; nothing otherwise.
std::optional<Validators> KeptValidators(const std::string& copy);

// Keeps bytes at `copy` with their validators, each file replaced atomically. An answer
// without validators keeps nothing, and removes an older copy. Raises bs::Error naming
// the path when a file cannot be written.
void KeepCopy(const std::string& copy, ByteView bytes, const Validators& validators);

// For a copy stored in place by its download: removes its sidecar before the copy is
// replaced, and writes the new one once it is. Neither raises: a sidecar that is not
// written only costs the next start a download.
void ForgetValidators(const std::string& copy);
void KeepValidators(const std::string& copy, const Validators& validators);

// Removes the copy and its sidecar (a copy that failed its check); missing ones are fine.
void ForgetKeptCopy(const std::string& copy);

}  // namespace bs
