#pragma once
// One call of zlib's inflate, as both unpackers make it. zlib counts in 32-bit unsigned
// ints, so longer buffers are handed over a piece at a time.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace bs::zlib_detail {

inline constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

struct InflatedPiece {
    int result;
    std::size_t consumed;
    std::size_t written;
};

// Inflates what it can of `inLeft` bytes at `in` into `room` bytes at `out`. lastInput:
// the input ends with these bytes, so once all of it fits one call, that call finishes.
inline InflatedPiece InflatePiece(z_stream& stream, const std::uint8_t* in, std::size_t inLeft, std::uint8_t* out,
                                  std::size_t room, bool lastInput) {
    const std::size_t inPiece = std::min(inLeft, kMaxPiece);
    const std::size_t outPiece = std::min(room, kMaxPiece);
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(inPiece);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(outPiece);
    const int result = inflate(&stream, lastInput && inLeft == inPiece ? Z_FINISH : Z_NO_FLUSH);
    return {result, inPiece - stream.avail_in, outPiece - stream.avail_out};
}

}  // namespace bs::zlib_detail
