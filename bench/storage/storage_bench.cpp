// Md5Hex and GunzipMember on a hot-update-sized file, each beside the bare library call on
// the same buffer, so that whatever our wrapping costs shows as the difference.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <stdexcept>

#include "platform/digest.h"
#include "platform/gzip.h"

namespace {

constexpr std::size_t kSize = 8 << 20;

// Text from a small vocabulary packs about as well as a code assembly does.
const bs::Bytes& Content() {
    static const bs::Bytes content = [] {
        static const char* const words[] = {"Load", "Assembly", "bytes", " ", "\n", "version", "_", "0123", "Hot", "fix"};
        std::mt19937 random(7);
        bs::Bytes text;
        text.reserve(kSize);
        while (text.size() < kSize) {
            const char* word = words[random() % std::size(words)];
            for (; *word && text.size() < kSize; ++word) text.push_back(static_cast<std::uint8_t>(*word));
        }
        return text;
    }();
    return content;
}

const bs::Bytes& Packed() {
    static const bs::Bytes packed = [] {
        const bs::Bytes& content = Content();
        z_stream stream{};
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

void Md5HexOurs(benchmark::State& state) {
    const bs::Bytes& content = Content();
    for (auto _ : state) benchmark::DoNotOptimize(bs::Md5Hex(content));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void Md5HexBareEvp(benchmark::State& state) {
    const bs::Bytes& content = Content();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void GunzipMemberOurs(benchmark::State& state) {
    const bs::Bytes& packed = Packed();
    for (auto _ : state) benchmark::DoNotOptimize(bs::GunzipMember(packed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    state.counters["ratio"] = static_cast<double>(kSize) / static_cast<double>(packed.size());
}

void GunzipBareInflate(benchmark::State& state) {
    const bs::Bytes& packed = Packed();
    bs::Bytes output(kSize);
    for (auto _ : state) {
        z_stream stream{};
        inflateInit2(&stream, 16 + MAX_WBITS);
        stream.next_in = const_cast<Bytef*>(packed.data());
        stream.avail_in = static_cast<uInt>(packed.size());
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(Md5HexBareEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(Md5HexOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(GunzipBareInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(GunzipMemberOurs)->Unit(benchmark::kMillisecond);

}  // namespace
