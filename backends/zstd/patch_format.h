#pragma once
// The header every patch starts with: a Zstandard skippable frame (which any decoder
// passes over) whose payload says which base the patch is for and what it makes.
//   magic 0x184D2A5B, payload length 24, then "BSPATCH1", base size, result size
// (integers little-endian).
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace bs::zstd_patch {

inline constexpr std::uint32_t kSkippableMagic = 0x184D2A5B;
inline constexpr std::uint32_t kPayloadSize = 24;
inline constexpr std::size_t kHeaderSize = 8 + kPayloadSize;
inline constexpr char kPayloadMagic[8] = {'B', 'S', 'P', 'A', 'T', 'C', 'H', '1'};
// Larger files are whole downloads: a window over two of them would pass what a
// phone should map at once.
inline constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 30;

// The window both sides use: it covers the base and the result in a row, so the end of
// the result can still refer to the start of the base.
// The library's own limits (10, and 31 or 30 by pointer size) are declared only for
// static linking.
inline constexpr int kMinWindowLog = 10;
inline constexpr int kMaxWindowLog = sizeof(std::size_t) == 4 ? 30 : 31;

inline int WindowLogFor(std::uint64_t baseSize, std::uint64_t resultSize) {
    const std::uint64_t span = baseSize + resultSize;
    int log = 0;
    while (log < 63 && (std::uint64_t{1} << log) < span) ++log;
    return std::clamp(log, kMinWindowLog, kMaxWindowLog);
}

}  // namespace bs::zstd_patch
