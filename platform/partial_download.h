// Link-time: defined once, in backends/files/partial_download.cpp; the file names are header only.
#pragma once
// The partial file of a download that may be continued, and its sidecar: the address it
// came from and the server's validator for the file, so that a later transfer asks for
// the rest only of the same file at the same address. Any transport can continue a
// download with these; the shell only names the files (PartialFileFor, ResumeSidecar).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace bs {

// The small file beside a partial download: its address and the server's validator.
inline std::string ResumeSidecar(const std::string& resumeFile) { return resumeFile + ".resume"; }
// The partial download kept beside a data-folder copy.
inline std::string PartialFileFor(const std::string& finalPath) { return finalPath + ".part"; }

struct ResumePoint {
    std::uint64_t offset = 0;
    // The ETag or Last-Modified the If-Range of the continuation carries.
    std::string validator;
    // The whole file's length as the first answer gave it; -1 when it did not say.
    std::int64_t length = -1;
};

// What a sidecar says: the address, the validator, the whole length (-1 unknown).
struct Sidecar {
    std::string url;
    std::string validator;
    std::int64_t length = -1;
};

// A sidecar's text, or nullopt when it is not one WriteSidecar could have written (no
// header, a control character in a line, a length that is no number).
std::optional<Sidecar> ParseSidecar(std::string_view text);

// Where to continue url from: nullopt when there is no partial file, no sidecar, or the
// sidecar names another address, no validator, or a length already reached.
std::optional<ResumePoint> FindResumePoint(const std::string& partialFile, const std::string& url);

// The validator a continuation may rely on: a strong ETag, else Last-Modified; empty
// when the response offers neither (a weak ETag never matches an If-Range).
std::string ChooseValidator(const std::string& etag, const std::string& lastModified);

// Replaces the sidecar; length -1 when unknown. False when it cannot be written.
bool WriteSidecar(const std::string& partialFile, const std::string& url, const std::string& validator,
                  std::int64_t length);

// Removes the partial file and its sidecar; missing ones are not an error.
void RemovePartial(const std::string& partialFile);

// The whole partial file, or nullopt when it cannot be read.
std::optional<Bytes> ReadPartial(const std::string& partialFile);

}  // namespace bs
