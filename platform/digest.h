// Link-time: defined once, in backends/openssl/digest_hex.cpp.
#pragma once
// Digests of byte arrays, as the manifest and the release index write them.
#include <memory>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace bs {

// The MD5 digest (RFC 1321) as 32 lowercase hexadecimal digits; raises bs::Error when
// the library fails.
std::string Md5Hex(ByteView data);

// Whether text is written as Md5Hex writes a digest: 32 lowercase hexadecimal digits.
inline bool IsMd5Hex(std::string_view text) {
    if (text.size() != 32) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The SHA-256 digest (FIPS 180-4) as 64 lowercase hexadecimal digits; raises bs::Error
// when the library fails.
std::string Sha256Hex(ByteView data);

// A digest taken piece by piece, for bytes that arrive over time; the result is the one
// Md5Hex or Sha256Hex gives for all the pieces in a row. Raises bs::Error when the
// library fails.
class DigestStream {
public:
    enum class Kind { Md5, Sha256 };
    explicit DigestStream(Kind kind);
    ~DigestStream();
    DigestStream(DigestStream&&) noexcept;
    DigestStream& operator=(DigestStream&&) noexcept;

    void Update(ByteView piece);
    // The digest of everything so far, as lowercase hexadecimal; the stream starts over.
    std::string FinishHex();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bs
