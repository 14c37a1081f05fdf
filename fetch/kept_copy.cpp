/*
 * Stores a downloaded copy next to a small text sidecar of its validators, and reads that sidecar
 * back only while both files exist. KeepCopy deletes the old pair, writes the copy and then the
 * sidecar; KeepValidators does the sidecar half alone, for a copy already in place. Failed
 * deletions are swallowed, whereas KeepCopy lets a failed write reach its caller.
 */
#include "fetch/kept_copy.h"

#include "platform/error.h"
#include "platform/files.h"

namespace bs {

namespace {

// One validator a line: a header value holds no line break.
// The digest line is left out when there is none, so a sidecar reads as it always did.
std::string Serialize(const Validators& v) {
    return v.etag + "\n" + v.lastModified + "\n" + (v.digest.empty() ? "" : v.digest + "\n");
}

// A line break inside either header would shift the lines KeptValidators splits on, so such
// validators are not written.
bool Writable(const Validators& v) {
    return !v.Empty() && v.etag.find('\n') == std::string::npos && v.lastModified.find('\n') == std::string::npos;
}

void WriteSidecar(const std::string& copy, const Validators& validators) {
    const std::string text = Serialize(validators);
    Files::WriteAllBytes(ValidatorsFile(copy), ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

std::string ValidatorsFile(const std::string& copy) { return copy + ".validators"; }

std::optional<Validators> KeptValidators(const std::string& copy) {
    if (!Files::FileExists(copy) || !Files::FileExists(ValidatorsFile(copy))) return std::nullopt;
    std::string text;
    try {
        const Bytes bytes = Files::ReadAllBytes(ValidatorsFile(copy));
        text.assign(bytes.begin(), bytes.end());
    } catch (const Error&) {
        return std::nullopt;
    }
    // Both line breaks must be there, so a text cut short before the second counts as no
    // validators. For "a\nb\n", first is 1 and second is 3, which gives etag "a" and lastModified
    // "b".
    const auto first = text.find('\n');
    if (first == std::string::npos) return std::nullopt;
    const auto second = text.find('\n', first + 1);
    if (second == std::string::npos) return std::nullopt;
    Validators v{text.substr(0, first), text.substr(first + 1, second - first - 1)};
    if (v.Empty()) return std::nullopt;
    if (const auto third = text.find('\n', second + 1); third != std::string::npos)
        v.digest = text.substr(second + 1, third - second - 1);
    return v;
}

void KeepCopy(const std::string& copy, ByteView bytes, const Validators& validators) {
    // The old sidecar goes first, so a copy is never paired with validators of another.
    ForgetKeptCopy(copy);
    if (!Writable(validators)) return;
    Files::WriteAllBytes(copy, bytes);
    WriteSidecar(copy, validators);
}

void ForgetValidators(const std::string& copy) {
    try {
        if (Files::FileExists(ValidatorsFile(copy))) Files::Delete(ValidatorsFile(copy));
    } catch (const Error&) {
    }
}

void KeepValidators(const std::string& copy, const Validators& validators) {
    ForgetValidators(copy);
    if (!Writable(validators)) return;
    try {
        WriteSidecar(copy, validators);
    } catch (const Error&) {
        // Whatever a failed write left is removed, so the copy ends up without validators.
        ForgetValidators(copy);
    }
}

void ForgetKeptCopy(const std::string& copy) {
    // Each path has its own try, so a sidecar that cannot be deleted does not stop the copy from
    // going.
    for (const std::string& path : {ValidatorsFile(copy), copy}) {
        try {
            if (Files::FileExists(path)) Files::Delete(path);
        } catch (const Error&) {
        }
    }
}

}  // namespace bs
