// gzip unpacking through zlib, in one pass into the array that is returned.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "backends/zlib/inflate_piece.h"
#include "platform/error.h"
#include "platform/gzip.h"

namespace bs {
namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;

// Deflate cannot expand by more than 1032:1 (a 258-byte match in two bits), so a trailer
// claiming more than this is lying and must not decide how much memory is taken.
constexpr std::size_t kMaxDeflateRatio = 1032;
constexpr std::size_t kCeilingSlack = 64 * 1024;

[[noreturn]] void Raise(const std::string& why) { throw Error("gzip: " + why); }

class Inflater {
public:
    Inflater() {
        if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
            Raise(std::string("cannot start inflating: ") + (stream.msg ? stream.msg : "out of memory"));
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() { inflateEnd(&stream); }

    z_stream stream{};
};

std::int32_t TrailerLength(ByteView input) {
    auto last = input.last<4>();
    std::uint32_t raw = std::uint32_t{last[0]} | std::uint32_t{last[1]} << 8 | std::uint32_t{last[2]} << 16 |
                        std::uint32_t{last[3]} << 24;
    return static_cast<std::int32_t>(raw);
}

std::size_t OutputCeiling(std::size_t compressedSize) {
    if (compressedSize > (std::numeric_limits<std::size_t>::max() - kCeilingSlack) / kMaxDeflateRatio)
        return std::numeric_limits<std::size_t>::max();
    return compressedSize * kMaxDeflateRatio + kCeilingSlack;
}

}  // namespace

Bytes GunzipMember(ByteView input, std::size_t maxOutput) {
    if (input.size() < kHeaderSize + kTrailerSize)
        Raise("input of " + std::to_string(input.size()) + " bytes is too short to be a gzip member");
    if (input[0] != 0x1f || input[1] != 0x8b || input[2] != Z_DEFLATED) Raise("input is not a gzip member");
    const std::int32_t claimed = TrailerLength(input);
    if (claimed < 0) Raise("negative length " + std::to_string(claimed) + " in the trailer");
    const auto expected = static_cast<std::size_t>(claimed);
    // The loop below never writes past the claimed length, so refusing a claim above the
    // ceiling also stops a member that would inflate past it.
    if (expected > maxOutput)
        Raise("trailer gives " + std::to_string(expected) + " bytes, more than the ceiling of " +
              std::to_string(maxOutput));

    // For an honest trailer this is the one and only allocation, of exactly the final size.
    Bytes output(std::min(expected, OutputCeiling(input.size())));
    Inflater inflater;
    z_stream& stream = inflater.stream;
    const std::uint8_t* nextIn = input.data();
    std::size_t inLeft = input.size();
    std::size_t produced = 0;

    for (;;) {
        // Once the claimed length is filled, one spare byte shows whether the member
        // would have gone on past what the trailer says.
        std::uint8_t spare = 0;
        const bool atClaimedEnd = produced == output.size() && produced >= expected;
        if (produced == output.size() && !atClaimedEnd)
            output.resize(std::min(expected, std::max(output.size() * 2, kCeilingSlack)));

        const auto [result, consumed, written] =
            zlib_detail::InflatePiece(stream, nextIn, inLeft, atClaimedEnd ? &spare : output.data() + produced,
                                      atClaimedEnd ? 1 : output.size() - produced, true);
        nextIn += consumed;
        inLeft -= consumed;
        if (atClaimedEnd && written > 0)
            Raise("member unpacks to more than the " + std::to_string(expected) + " bytes its trailer gives");
        produced += atClaimedEnd ? 0 : written;

        if (result == Z_STREAM_END) break;
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_STREAM_ERROR || result == Z_MEM_ERROR)
            Raise(std::string("damaged member: ") + (stream.msg ? stream.msg : zError(result)));
        // Z_BUF_ERROR only means no progress was possible in this call; with room to write
        // it means everything there was to read has been read and the member was cut short.
        if (consumed == 0 && written == 0)
            Raise("member is truncated after " + std::to_string(produced) + " bytes of output");
    }

    if (inLeft != 0) Raise(std::to_string(inLeft) + " bytes follow the gzip member");
    // zlib has already checked the CRC-32 and the length against the member's own trailer;
    // this guards the size of what is handed on whatever the library did.
    if (produced != expected)
        Raise("member unpacks to " + std::to_string(produced) + " bytes, its trailer gives " +
              std::to_string(expected));
    return output;
}

}  // namespace bs
