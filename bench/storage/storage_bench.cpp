// Md5Hex and GunzipMember on a hot-update-sized file, each beside the bare library call on
// the same buffer, so that whatever our wrapping costs shows as the difference.
#include <benchmark/benchmark.h>

#include "bench/support/bare_library.h"
#include "platform/digest.h"
#include "platform/gzip.h"

namespace {

using namespace bs::bench;

void Md5HexOurs(benchmark::State& state) {
    const bs::Bytes& content = Content();
    for (auto _ : state) benchmark::DoNotOptimize(bs::Md5Hex(content));
    SetBytes(state);
}

void GunzipMemberOurs(benchmark::State& state) {
    const bs::Bytes& packed = Packed();
    for (auto _ : state) benchmark::DoNotOptimize(bs::GunzipMember(packed));
    SetBytes(state);
    state.counters["ratio"] = static_cast<double>(kSize) / static_cast<double>(packed.size());
}

BENCHMARK(BareMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(Md5HexOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BareInflateReusedArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BareInflateFreshArray)->Unit(benchmark::kMillisecond);
BENCHMARK(GunzipMemberOurs)->Unit(benchmark::kMillisecond);

}  // namespace
