#pragma once
// Digests of byte arrays, as the manifest and the release index write them.
#include <string>

#include "platform/bytes.h"

namespace bs {

// The MD5 digest (RFC 1321) as 32 lowercase hexadecimal digits; raises bs::Error when
// the library fails.
std::string Md5Hex(ByteView data);

// The SHA-256 digest (FIPS 180-4) as 64 lowercase hexadecimal digits; raises bs::Error
// when the library fails.
std::string Sha256Hex(ByteView data);

}  // namespace bs
