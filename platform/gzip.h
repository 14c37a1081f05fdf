#pragma once
// Hot-update files packed as one gzip member (RFC 1952): unpacking, and the packing
// the publishing tool does.
#include "platform/bytes.h"

namespace bs {

// Returns the unpacked content of one gzip member. The length in the trailer (last four
// bytes, little-endian signed 32-bit) is checked, not trusted: the result always holds
// exactly what the member inflates to, and that must match the trailer.
// Raises bs::Error for an input too short to be a gzip member, an input that is not one
// (or has data after it), a negative trailer length, damaged or truncated data, output
// shorter or longer than the trailer says, and a CRC-32 mismatch.
Bytes GunzipMember(ByteView input);

// Packs the input as one gzip member, deterministically: no file name, modification
// time 0 and the "unknown" operating-system byte, at the best compression, so the same
// input always gives byte-identical output (the publishing tool relies on that).
// Raises bs::Error when the library fails.
Bytes GzipMember(ByteView input);

}  // namespace bs
