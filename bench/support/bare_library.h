#pragma once
// The bare library calls our MD5 and gzip wrappers are measured against, on the shared
// sample: whatever the wrappers add shows as the difference.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "bench/support/sample_data.h"

namespace bs::bench {

inline void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

inline void BareMd5(benchmark::State& state) {
    const Bytes& content = Content();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    SetBytes(state);
}

// One inflate call; `fresh` gives it a new output array each time, as code that hands
// the array on has to, and otherwise reuses one.
inline void BareInflate(benchmark::State& state, bool fresh) {
    const Bytes& packed = Packed();
    Bytes reused(kSize);
    for (auto _ : state) {
        Bytes output;
        if (fresh) output.resize(kSize);
        Bytes& target = fresh ? output : reused;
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

inline void BareInflateFreshArray(benchmark::State& state) { BareInflate(state, true); }
inline void BareInflateReusedArray(benchmark::State& state) { BareInflate(state, false); }

}  // namespace bs::bench
