#pragma once
// The unpacked outputs kept for reuse (platform/gzip.h), as GunzipStream takes them.
#include <cstddef>

#include "platform/bytes.h"

namespace bs::zlib_detail {

// An empty kept buffer whose capacity holds `bytes` and is not much larger; an empty
// buffer without capacity when none is kept.
Bytes TakeKeptOutputBuffer(std::size_t bytes);

}  // namespace bs::zlib_detail
