/*
 * Builds one 8 MiB text and its gzip member, each on first use, and hands out references to the
 * same two buffers afterwards. The gzip member is made from the text, so asking for it first
 * builds both. Taking a reference before a timed loop keeps that work out of the measurement.
 */
#pragma once
// The sample the hot-path benchmarks share: a hot-update-sized file and its gzip member.
#include <zlib.h>

#include <cstddef>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/bytes.h"

namespace bs::bench {

inline constexpr std::size_t kSize = 8 << 20;

// Text from a small vocabulary packs about as well as a code assembly does.
inline const bs::Bytes& Content() {
    static const bs::Bytes content = [] {
        static const char* const words[] = {"Load", "Assembly", "bytes", " ", "\n", "version", "_", "0123", "Hot", "fix"};
        std::mt19937 random(7);
        bs::Bytes text;
        text.reserve(kSize);
        while (text.size() < kSize) {
            const char* word = words[random() % std::size(words)];
            // The size test inside a word cuts the last one short, so the text ends at exactly
            // kSize bytes.
            for (; *word && text.size() < kSize; ++word) text.push_back(static_cast<std::uint8_t>(*word));
        }
        return text;
    }();
    return content;
}

inline const bs::Bytes& Packed() {
    static const bs::Bytes packed = [] {
        const bs::Bytes& content = Content();
        z_stream stream{};
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // The bound leaves room for the whole member, so a single Z_FINISH call can complete it.
        bs::Bytes out(deflateBound(&stream, content.size()));
        stream.next_in = const_cast<Bytef*>(content.data());
        stream.avail_in = static_cast<uInt>(content.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }();
    return packed;
}

}  // namespace bs::bench
