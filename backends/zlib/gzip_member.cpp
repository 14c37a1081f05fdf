// gzip packing through zlib, with every header field that could vary pinned down.
#include <zlib.h>

#include <algorithm>
#include <string>

#include "platform/error.h"
#include "platform/gzip.h"

namespace bs {
namespace {

// zlib counts in 32-bit unsigned ints, so longer buffers are handed over in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
// The header's operating-system byte for "unknown": zlib would otherwise write the
// system it was built on, and the output would differ between machines.
constexpr int kUnknownOs = 255;

[[noreturn]] void Raise(const std::string& why) { throw Error("gzip: " + why); }

class Deflater {
public:
    Deflater() {
        if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            Raise(std::string("cannot start packing: ") + (stream.msg ? stream.msg : "out of memory"));
        header.os = kUnknownOs;
        header.time = 0;
        if (deflateSetHeader(&stream, &header) != Z_OK) Raise("cannot set the member's header");
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() { deflateEnd(&stream); }

    z_stream stream{};
    // zlib reads the header when it writes it, during the first deflate call.
    gz_header header{};
};

}  // namespace

Bytes GzipMember(ByteView input) {
    Deflater deflater;
    z_stream& stream = deflater.stream;
    Bytes output;
    output.resize(std::max<std::size_t>(input.size() / 2, 64 * 1024));
    const std::uint8_t* nextIn = input.data();
    std::size_t inLeft = input.size();
    std::size_t produced = 0;
    for (;;) {
        if (produced == output.size()) output.resize(output.size() * 2);
        const std::size_t inPiece = std::min(inLeft, kMaxPiece);
        const std::size_t outPiece = std::min(output.size() - produced, kMaxPiece);
        stream.next_in = const_cast<Bytef*>(nextIn);
        stream.avail_in = static_cast<uInt>(inPiece);
        stream.next_out = output.data() + produced;
        stream.avail_out = static_cast<uInt>(outPiece);
        const int result = deflate(&stream, inLeft == inPiece ? Z_FINISH : Z_NO_FLUSH);
        nextIn += inPiece - stream.avail_in;
        inLeft -= inPiece - stream.avail_in;
        produced += outPiece - stream.avail_out;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR)
            Raise(std::string("packing failed: ") + (stream.msg ? stream.msg : zError(result)));
    }
    output.resize(produced);
    return output;
}

}  // namespace bs
