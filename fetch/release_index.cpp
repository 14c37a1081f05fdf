/*
 * Decides whether a release index can be accepted and whether a file's bytes match their entry in
 * it. AcceptReleaseIndex checks the signature, then parses, then compares application version and
 * sequence; the index it returns is what CheckIndexedFile later looks entries up in. Refusals come
 * back as a reason in the verdict. ParseSequence turns stored text into the kind of number the
 * sequence rule compares.
 */
#include "fetch/release_index.h"

#include <charconv>
#include <exception>

#include "platform/digest.h"
#include "platform/json.h"
#include "platform/signature.h"

namespace bs {

IndexVerdict CheckIndexedFile(const ReleaseIndex* index, std::string_view entry, ByteView bytes) {
    // The view is captured, not the bytes; that holds because the lambda is called, if at all,
    // before this call returns.
    return CheckIndexedFile(index, entry, bytes.size(), [bytes] { return Sha256Hex(bytes); });
}

IndexVerdict CheckIndexedFile(const ReleaseIndex* index, std::string_view entry, std::uint64_t size,
                              const std::function<std::string()>& sha256) {
    if (!index) return {true, {}};
    const auto it = index->files.find(std::string(entry));
    if (it == index->files.end()) return {false, "not in the release index"};
    const IndexedFile& listed = it->second;
    // The size first: it costs nothing and refuses a cut or padded file before hashing.
    if (listed.size < 0 || static_cast<std::uint64_t>(listed.size) != size)
        return {false, "size " + std::to_string(size) + ", the release index says " + std::to_string(listed.size)};
    const std::string digest = sha256();
    // An entry without a SHA-256 refuses the file; a matching size alone is not enough.
    if (!listed.sha256 || digest != *listed.sha256)
        return {false, "SHA-256 " + digest + ", the release index says " + listed.sha256.value_or("nothing")};
    return {true, {}};
}

IndexAcceptance AcceptReleaseIndex(ByteView indexBytes, ByteView signature, const std::string& publicKeyPem,
                                   const std::string& appVersion, std::optional<std::int64_t> highestAccepted,
                                   const std::optional<std::string>& rollbackTarget) {
    // Nothing of the text is read before the signature holds.
    try {
        if (!SignatureValid(publicKeyPem, indexBytes, signature))
            return {std::nullopt, "the signature is not the release key's"};
    } catch (const std::exception& e) {
        return {std::nullopt, std::string("the package's release key cannot be used: ") + e.what()};
    }
    ReleaseIndex index;
    try {
        index = ReadJson<ReleaseIndex>(
            std::string_view(reinterpret_cast<const char*>(indexBytes.data()), indexBytes.size()), "release index");
    } catch (const std::exception& e) {
        return {std::nullopt, e.what()};
    }
    if (index.appVersion.value_or("") != appVersion)
        return {std::nullopt, "it is the index of application version \"" + index.appVersion.value_or("") +
                                  "\", not of " + appVersion};
    // The field defaults to -1, so an index that leaves the sequence out lands here.
    if (index.sequence < 0) return {std::nullopt, "it carries no sequence number"};
    const bool returnedTo = rollbackTarget && !rollbackTarget->empty() && Sha256Hex(indexBytes) == *rollbackTarget;
    // An equal sequence passes, so the current release can be accepted again at each start. With
    // 12 as the highest, 12 and 13 pass, and 11 passes only when its bytes hash to rollbackTarget.
    if (highestAccepted && index.sequence < *highestAccepted && !returnedTo)
        return {std::nullopt, "sequence " + std::to_string(index.sequence) +
                                  " is older than the release this device accepted, sequence " +
                                  std::to_string(*highestAccepted) + ": an older release replayed"};
    return {std::move(index), {}};
}

std::optional<std::int64_t> ParseSequence(const std::string& stored) {
    std::int64_t value = 0;
    const char* end = stored.data() + stored.size();
    const auto [at, error] = std::from_chars(stored.data(), end, value);
    // The whole text must be the number: "42" gives 42, while "42x" stops early, "-1" is negative
    // and a value beyond 64 bits sets error, so all three give nullopt.
    if (stored.empty() || error != std::errc() || at != end || value < 0) return std::nullopt;
    return value;
}

}  // namespace bs
