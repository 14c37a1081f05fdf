// One frame of an idle scene of 10,000 objects, and the heap allocations it makes.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "tests/support/allocation/allocation_counter.h"
#include "tests/support/engine/idle_scene.h"

namespace {

void BM_IdleSceneFrame(benchmark::State& state) {
    bs::Engine engine;
    engine.SetFixedFrameTime(1.0f / 60);
    bs::test::BuildIdleScene(static_cast<std::size_t>(state.range(0)));
    // Both steps run before the allocation count is read, so what building the scene and these two
    // frames allocate stays out of the counter.
    engine.Step();
    engine.Step();
    const auto before = bs::test::AllocationCount();
    for (auto _ : state) engine.Step();
    // The growth in the count is shared over the measured frames: 600 allocations in 300
    // iterations read as 2.
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(bs::test::AllocationCount() - before) / state.iterations());
    state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_IdleSceneFrame)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
