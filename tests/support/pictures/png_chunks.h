#pragma once
// A PNG taken apart into chunks and put together again, so that tests can hand the
// decoder damaged or hostile files: a wrong size in the header, a bad checksum, a chunk
// cut short. Links zlib for the checksums.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace bs::test {

struct PngChunk {
    std::string type;
    Bytes data;
    bool badCrc = false;
};

inline void PutBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline Bytes PngFromChunks(const std::vector<PngChunk>& chunks) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const PngChunk& chunk : chunks) {
        PutBigEndian(png, static_cast<std::uint32_t>(chunk.data.size()));
        const std::size_t typeAt = png.size();
        png.insert(png.end(), chunk.type.begin(), chunk.type.end());
        png.insert(png.end(), chunk.data.begin(), chunk.data.end());
        auto crc = crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt));
        PutBigEndian(png, static_cast<std::uint32_t>(chunk.badCrc ? crc ^ 1 : crc));
    }
    return png;
}

// The chunks of a well-formed PNG (such as MakePng's).
inline std::vector<PngChunk> PngChunks(const Bytes& png) {
    std::vector<PngChunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length = length << 8 | png[at + i];
        PngChunk chunk;
        chunk.type.assign(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
        chunk.data.assign(png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + length));
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

// An IHDR chunk's data: colour 6 is RGBA, 2 RGB, 3 palette, 0 grey.
inline Bytes PngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8, std::uint8_t colour = 6,
                       std::uint8_t interlace = 0) {
    Bytes data;
    PutBigEndian(data, width);
    PutBigEndian(data, height);
    data.insert(data.end(), {depth, colour, 0, 0, interlace});
    return data;
}

// Raw scanlines (each with its filter byte) compressed as IDAT data.
inline Bytes Deflated(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

}  // namespace bs::test
