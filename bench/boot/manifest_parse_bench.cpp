// Reading a checksum manifest: linear in its entries, so a large game's manifest (or a
// hostile one under the document ceiling) costs milliseconds, not a frozen frame.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/json.h"

namespace {

std::string Manifest(int entries) {
    std::string text = "{";
    for (int i = 0; i < entries; ++i) {
        if (i) text += ",";
        text += "\"Assembly" + std::to_string(i) + ".dll.bytes\":\"0123456789abcdef0123456789abcdef\"";
    }
    return text + "}";
}

void BM_ReadManifest(benchmark::State& state) {
    const std::string text = Manifest(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bs::ReadJsonDictionary(text, "manifest"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadManifest)->Arg(1000)->Arg(25000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
