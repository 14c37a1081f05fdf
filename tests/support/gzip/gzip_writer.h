#pragma once
// Makes real gzip members with zlib for the tests to unpack and to damage.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/bytes.h"

namespace bs::test {

inline Bytes Gzip(ByteView content, int level = Z_DEFAULT_COMPRESSION, const char* storedName = nullptr) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    gz_header header{};
    if (storedName) {
        header.name = reinterpret_cast<Bytef*>(const_cast<char*>(storedName));
        deflateSetHeader(&stream, &header);
    }
    Bytes packed(deflateBound(&stream, content.size()) + 64);
    stream.next_in = const_cast<Bytef*>(content.data());
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    int result = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return packed;
}

// A gzip member of `size` zero bytes, packed piece by piece so the test never holds the
// unpacked bytes: about 1 KiB per MiB, the shape of a decompression bomb.
inline Bytes GzipOfZeros(std::uint64_t size) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    const Bytes zeros(1 << 20);
    Bytes packed, chunk(1 << 16);
    std::uint64_t left = size;
    int result = Z_OK;
    do {
        const auto piece = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
        left -= piece;
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = piece;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            result = deflate(&stream, flush);
            packed.insert(packed.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (left > 0);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return packed;
}

// Overwrites the length field of the trailer, the last four bytes, little-endian.
inline void SetTrailerLength(Bytes& member, std::uint32_t length) {
    for (int i = 0; i < 4; ++i) member[member.size() - 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

}  // namespace bs::test
