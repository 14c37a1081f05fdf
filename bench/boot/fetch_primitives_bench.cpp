// The loader's CalculateMD5 and Decompress on a hot-update-sized file, each beside the
// bare library calls on the same buffer: the difference is what the shell adds.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <iterator>
#include <random>
#include <stdexcept>

#include "boot/load_dll.h"
#include "tests/support/boot/load_dll_test_access.h"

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

// The loader's helpers touch no scene state, so a loader outside any scene serves.
bs::LoadDll& Loader() {
    static bs::LoadDll loader;
    return loader;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void CalculateMD5Loader(benchmark::State& state) {
    const bs::Bytes& content = Content();
    for (auto _ : state) benchmark::DoNotOptimize(Loader().CalculateMD5(content));
    SetBytes(state);
}

void CalculateMD5BareEvp(benchmark::State& state) {
    const bs::Bytes& content = Content();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    SetBytes(state);
}

void DecompressLoader(benchmark::State& state) {
    const bs::Bytes& packed = Packed();
    for (auto _ : state) benchmark::DoNotOptimize(bs::LoadDllTestAccess::Decompress(Loader(), packed));
    SetBytes(state);
}

// One inflate call; `fresh` gives it a new output array each time, as a routine that
// hands the array on has to, and otherwise reuses one.
void InflateBare(benchmark::State& state, bool fresh) {
    const bs::Bytes& packed = Packed();
    bs::Bytes reused(kSize);
    for (auto _ : state) {
        bs::Bytes output;
        if (fresh) output.resize(kSize);
        bs::Bytes& target = fresh ? output : reused;
        z_stream stream{};
        inflateInit2(&stream, 16 + MAX_WBITS);
        stream.next_in = const_cast<Bytef*>(packed.data());
        stream.avail_in = static_cast<uInt>(packed.size());
        stream.next_out = target.data();
        stream.avail_out = static_cast<uInt>(target.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(target.data());
    }
    SetBytes(state);
}

void DecompressBareInflateFreshArray(benchmark::State& state) { InflateBare(state, true); }
void DecompressBareInflateReusedArray(benchmark::State& state) { InflateBare(state, false); }

BENCHMARK(CalculateMD5BareEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(CalculateMD5Loader)->Unit(benchmark::kMillisecond);
BENCHMARK(DecompressBareInflateReusedArray)->Unit(benchmark::kMillisecond);
BENCHMARK(DecompressBareInflateFreshArray)->Unit(benchmark::kMillisecond);
BENCHMARK(DecompressLoader)->Unit(benchmark::kMillisecond);

}  // namespace
