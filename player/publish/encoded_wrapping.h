#pragma once
// The encoded wrapping of hot-fix assemblies: a 33-byte head and an 18-byte tail around
// the image, which the loader cuts off unread. The bytes are fixed so publishing stays
// deterministic.
#include <cstddef>

#include "platform/bytes.h"

namespace bs::publish {

inline constexpr std::size_t kEncodedHeadSize = 33;
inline constexpr std::size_t kEncodedTailSize = 18;

Bytes WrapEncoded(ByteView image);

}  // namespace bs::publish
