// The loader's CalculateMD5 and Decompress on a hot-update-sized file, each beside the
// bare library calls on the same buffer: the difference is what the shell adds.
#include <benchmark/benchmark.h>

#include "bench/support/bare_library.h"
#include "boot/load_dll.h"
#include "tests/support/boot/load_dll_test_access.h"

namespace {

using namespace bs::bench;

// The loader's helpers touch no scene state, so a loader outside any scene serves.
bs::LoadDll& Loader() {
    static bs::LoadDll loader;
    return loader;
}

void CalculateMD5Loader(benchmark::State& state) {
    const bs::Bytes& content = Content();
    for (auto _ : state) benchmark::DoNotOptimize(Loader().CalculateMD5(content));
    SetBytes(state);
}

void DecompressLoader(benchmark::State& state) {
    const bs::Bytes& packed = Packed();
    for (auto _ : state) benchmark::DoNotOptimize(bs::LoadDllTestAccess::Decompress(Loader(), packed));
    SetBytes(state);
}

BENCHMARK(BareMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(CalculateMD5Loader)->Unit(benchmark::kMillisecond);
BENCHMARK(BareInflateReusedArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BareInflateFreshArray)->Unit(benchmark::kMillisecond);
BENCHMARK(DecompressLoader)->Unit(benchmark::kMillisecond);

}  // namespace
