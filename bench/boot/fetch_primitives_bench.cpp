// The loader's CalculateMD5 and Decompress on a hot-update-sized file, each beside the
// bare library calls on the same buffer: the difference is what the shell adds.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <stdexcept>

#include "bench/support/sample_data.h"
#include "boot/load_dll.h"
#include "tests/support/boot/load_dll_test_access.h"


namespace {

using bs::bench::Content;
using bs::bench::kSize;
using bs::bench::Packed;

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
