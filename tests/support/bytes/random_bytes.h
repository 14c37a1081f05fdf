#pragma once
// Bytes that do not compress, the same for the same seed.
#include <cstddef>
#include <cstdint>
#include <random>

#include "platform/bytes.h"

namespace bs::test {

inline Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

}  // namespace bs::test
