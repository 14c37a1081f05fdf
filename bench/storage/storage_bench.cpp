// Md5Hex and GunzipMember on a hot-update-sized file, each beside the bare library call on
// the same buffer, so that whatever our wrapping costs shows as the difference.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <stdexcept>

#include "bench/support/sample_data.h"
#include "platform/digest.h"
#include "platform/gzip.h"

namespace {

using bs::bench::Content;
using bs::bench::kSize;
using bs::bench::Packed;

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
