/*
 * Turns a publication into a signed one by describing its content in a JSON index and signing that
 * text. SignRelease checks the stamp and the key, hashes the content and signs before it changes
 * the release, so a failure in those steps leaves the release as it was. It must run after the
 * last content file is added, since a later one would be missing from the index.
 */
#include "player/publish/release_signing.h"

#include <cctype>
#include <exception>

#include <nlohmann/json.hpp>

#include "fetch/release_index.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/signature.h"
#include "player/publish/publish_error.h"

namespace bs::publish {
namespace {

// "YYYY-MM-DDTHH:MM:SSZ": the one form, so two teams' logs read alike.
bool IsUtcTime(const std::string& text) {
    // A d stands for one digit and the other characters for themselves, 20 in all, so a time
    // ending in +00:00 instead of Z is refused.
    static constexpr const char* kShape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != std::char_traits<char>::length(kShape)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
    }
    return true;
}

}  // namespace

void SignRelease(Publication& release, const std::string& privateKeyPem, const ReleaseStamp& stamp) {
    if (stamp.sequence < 0)
        throw PublishError("a signed release needs its sequence number: set \"sequence\" in the publish file or "
                           "pass --sequence (0 or more, growing with every publication)");
    if (!IsUtcTime(stamp.published))
        throw PublishError("a signed release needs its publication time as YYYY-MM-DDTHH:MM:SSZ: set \"published\" "
                           "in the publish file or pass --published (given \"" + stamp.published + "\")");
    std::string publicKey;
    try {
        publicKey = PublicKeyOf(privateKeyPem);
    } catch (const std::exception& e) {
        throw PublishError(std::string("the signing key cannot be used: ") + e.what());
    }

    const std::string& appVersion = release.appVersion;
    nlohmann::ordered_json index = nlohmann::ordered_json::object();
    index["appVersion"] = appVersion;
    index["version"] = release.configuration.version.value_or("");
    index["sequence"] = stamp.sequence;
    index["published"] = stamp.published;
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    // The tree is a sorted map, so the order is fixed.
    for (const auto& [path, bytes] : release.content.Files())
        files[path] = nlohmann::ordered_json{{"size", bytes.size()}, {"sha256", Sha256Hex(bytes)}};
    index["files"] = std::move(files);
    const std::string text = index.dump(2) + "\n";
    const Bytes indexBytes(text.begin(), text.end());
    const Bytes signature = Sign(privateKeyPem, indexBytes);

    // Rollback tells a signed release by a non-empty indexPath.
    release.indexPath = ReleaseIndexPath(appVersion);
    release.signaturePath = ReleaseSignaturePath(appVersion);
    // Added after the loop over the content, so the index lists neither itself nor its signature.
    // The bytes stored are the very ones signed, final newline included; formatting the JSON again
    // with other spacing would break the signature.
    release.content.Add(release.indexPath, indexBytes);
    release.content.Add(release.signaturePath, signature);
    release.package.Add(std::string("Android/") + kReleaseKeyFile, Bytes(publicKey.begin(), publicKey.end()));
}

std::string ReadPrivateKey(const std::string& path) {
    try {
        const Bytes bytes = Files::ReadAllBytes(path);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::exception& e) {
        throw PublishError(std::string("cannot read the signing key: ") + e.what());
    }
}

}  // namespace bs::publish
