#pragma once
// Digests of byte arrays, as the manifest writes them.
#include <string>

#include "platform/bytes.h"

namespace bs {

// The MD5 digest (RFC 1321) as 32 lowercase hexadecimal digits; raises bs::Error when
// the library fails.
std::string Md5Hex(ByteView data);

}  // namespace bs
