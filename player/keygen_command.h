#pragma once
// `bootshell keygen --out DIR`: makes the Ed25519 key pair a team signs its releases with.
// DIR/release_key_private.pem stays with whoever publishes (readable by its owner only,
// never on the content server); DIR/release_key.pem is the public key, which
// `publish --sign --package` also puts into the package.
#include <string>

namespace CLI {
class App;
}

namespace bs::player {

struct KeygenOptions {
    std::string outputFolder;
};

inline constexpr const char* kPrivateKeyFile = "release_key_private.pem";
inline constexpr const char* kPublicKeyFile = "release_key.pem";

CLI::App& AddKeygenCommand(CLI::App& program, KeygenOptions& options);

// 0 when written; 1 when the keys could not be made or written, or a private key is
// already there (it is never overwritten: releases signed with it would be orphaned).
int Keygen(const KeygenOptions& options);

}  // namespace bs::player
