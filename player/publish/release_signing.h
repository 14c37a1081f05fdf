#pragma once
// A signed release: the release index of a publication's content tree and its detached
// signature, as a package with the matching public key requires (fetch/release_index.h).
//
//   SignRelease(release, ReadPrivateKey("keys/release_key_private.pem"), {7, "2024-05-01T12:00:00Z"});
//
// The index lists every file of the content tree by its path there, with its size and
// SHA-256 as stored; it is written with keys in a fixed order, and Ed25519 signatures
// are deterministic, so the same input and key give the same bytes.
#include <cstdint>
#include <string>

#include "player/publish/publication.h"

namespace bs::publish {

struct ReleaseStamp {
    // Must be 0 or more, and should grow with every publication of the application
    // version: a device refuses a sequence lower than one it accepted.
    std::int64_t sequence = -1;
    // RFC 3339 in UTC, "YYYY-MM-DDTHH:MM:SSZ": given, or publish's clock (PublicationTime).
    std::string published;
};

// Adds GameConf/release_<appVersion>.json and its .sig to the content tree and the
// public key as Android/release_key.pem to the package. Raises PublishError for a stamp
// that is missing or malformed and for a key that is no Ed25519 private key.
void SignRelease(Publication& release, const std::string& privateKeyPem, const ReleaseStamp& stamp);

// Reads a private key file; raises PublishError when it cannot be read.
std::string ReadPrivateKey(const std::string& path);

}  // namespace bs::publish
