// Link-time: defined once, in backends/openssl/ed25519_signature.cpp.
#pragma once
// Detached Ed25519 signatures (RFC 8032) of a release index, with keys as PEM text: the
// public key in SubjectPublicKeyInfo form, the private key in PKCS#8 form.
//
//   SigningKeyPair keys = GenerateSigningKey();          // bootshell keygen
//   Bytes signature = Sign(keys.privatePem, index);       // bootshell publish --sign
//   bool good = SignatureValid(keys.publicPem, index, signature);   // the boot
//
// Ed25519 signing is deterministic: the same key and message give the same signature.
#include <string>

#include "platform/bytes.h"

namespace bs {

struct SigningKeyPair {
    std::string privatePem;
    std::string publicPem;
};

// A fresh key pair from the system's random source; raises bs::Error when the library fails.
SigningKeyPair GenerateSigningKey();

// The public key that belongs to a private key; raises bs::Error when privatePem is
// not an Ed25519 private key.
std::string PublicKeyOf(const std::string& privatePem);

// The 64-byte signature of message; raises bs::Error when privatePem is not an Ed25519
// private key or the library fails.
Bytes Sign(const std::string& privatePem, ByteView message);

// Whether signature is the key's signature of message. Raises bs::Error when publicPem
// is not an Ed25519 public key, so a broken key is told apart from a bad signature.
bool SignatureValid(const std::string& publicPem, ByteView message, ByteView signature);

}  // namespace bs
