#pragma once
// Signed releases. A package that carries the team's public key (Android/release_key.pem)
// accepts only what the team's release index names: every document and file the boot
// takes from the content server or the data folder must have the size and SHA-256 the
// index gives for it, and the index must carry the key's signature, be for this
// application version and not be older than a release this device accepted before.
// A package without the key boots as it always has: no index is fetched or consulted.
//
// Both rules live here, each in one function with its own test table, and every stage
// asks them: AcceptReleaseIndex for the index itself, CheckIndexedFile for each file.
// docs/security.md says what they defend against.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fetch/content_layout.h"
#include "platform/bytes.h"

namespace bs {

struct IndexedFile {
    std::int64_t size = -1;
    std::optional<std::string> sha256;

    template <class Visitor>
    void Fields(Visitor& v) {
        v("size", size);
        v("sha256", sha256);
    }
};

// GameConf/release_<appVersion>.json (ReleaseIndexPath in fetch/content_layout.h), as
// `bootshell publish --sign` writes it; its entries are the content layout's paths.
struct ReleaseIndex {
    std::optional<std::string> appVersion;
    std::optional<std::string> version;
    // Grows with every publication; a device refuses an index below the highest it took.
    std::int64_t sequence = -1;
    // The publication time as the team gave it (RFC 3339), for people reading logs.
    std::optional<std::string> published;
    // By the file's path on the content server (below), its bytes as stored there.
    std::map<std::string, IndexedFile> files;

    template <class Visitor>
    void Fields(Visitor& v) {
        v("appVersion", appVersion);
        v("version", version);
        v("sequence", sequence);
        v("published", published);
        v("files", files);
    }
};

// ---- where things are ----

// The settings-store key that keeps the highest sequence this device accepted.
inline constexpr const char* kReleaseSequenceKey = "releasesequence";

// A text's bytes, for checking a document read as text.
inline ByteView BytesOf(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// ---- the rules ----

struct IndexVerdict {
    bool accepted = false;
    // Why it was refused; empty when accepted.
    std::string reason;
};

// Whether the bytes taken for `entry` are the ones the index names: listed, of that
// size, and of that SHA-256. With no index (a package without the key) every file is
// accepted: the unsigned boot's own checks are all there is.
IndexVerdict CheckIndexedFile(const ReleaseIndex* index, std::string_view entry, ByteView bytes);
// The same rules for bytes that were hashed as they arrived: their count and a way to
// their SHA-256, asked for only when the size is right.
IndexVerdict CheckIndexedFile(const ReleaseIndex* index, std::string_view entry, std::uint64_t size,
                              const std::function<std::string()>& sha256);

struct IndexAcceptance {
    std::optional<ReleaseIndex> index;
    // Why it was refused; empty when accepted.
    std::string reason;
};

// The index is accepted only when signature is publicKeyPem's signature of its exact
// bytes, the text reads as an index, it is for appVersion, and its sequence is at least
// highestAccepted (nullopt: this device accepted none yet). A key that does not read
// is refused like a bad signature, never taken as "no key".
//
// rollbackTarget is the SHA-256 of the exact bytes of one index this device accepted
// and ran before (its last good release, which the boot supervisor returns to): that
// index alone may be older than highestAccepted. Every other rule still holds for it.
IndexAcceptance AcceptReleaseIndex(ByteView indexBytes, ByteView signature, const std::string& publicKeyPem,
                                   const std::string& appVersion, std::optional<std::int64_t> highestAccepted,
                                   const std::optional<std::string>& rollbackTarget = std::nullopt);

// The settings-store key of the rollback target above: set by the boot supervisor only
// for the boot that returns to the last good release, and removed after it.
inline constexpr const char* kReleaseRollbackKey = "releaserollback";

// The stored sequence as a number; nullopt for none, or for a value that is not one.
std::optional<std::int64_t> ParseSequence(const std::string& stored);

}  // namespace bs
