// Boots end to end, each tree against a competitor on the same machine and server.
//
// Trees (the example game grown, published, served on loopback and booted by the built
// program):
//   heavy        twenty packed metadata images of 5.8 MB and both assemblies padded to
//                4 MB with a comment (about 124 MB unpacked)
//   heavy_lua    the same images, both assemblies 4 MB of real Lua (many small functions)
//   files_100, files_1000, files_5000   that many metadata images of 4 kB
//   large        one metadata image of BS_BENCH_LARGE_MB (default 400) MB
// For each: the parallel pipeline (eight threads that stream download, inflate and MD5,
// nothing kept) and the boot, cold and unpaced, then cold at 60 frames a second. The
// counters give the boot over the pipeline, its peak memory (from the report, and the
// kernel's peak resident size of the process) and its longest frame. The heavy tree also
// keeps its single-core floor and warm boot.
//
// The 5,000-file tree runs only with BS_BENCH_ALL=1; BS_BENCH_LARGE_MB=0 leaves the large file out. BS_BENCH_SERVER picks
// the server (content, serve or nginx: tree_server.h). Select with --benchmark_filter,
// e.g. --benchmark_filter=/files_1000/.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/boot_pipeline/parallel_pipeline.h"
#include "bench/boot_pipeline/published_tree.h"
#include "platform/bytes.h"
#include "platform/digest.h"
#include "platform/gzip.h"

namespace {

using bs::Bytes;
using bs::bench::BootFigures;
using bs::bench::PublishedTree;
using bs::bench::TreeShape;
using Clock = std::chrono::steady_clock;

constexpr double kMb = 1 << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::size_t LargeMegabytes() {
    const char* mb = std::getenv("BS_BENCH_LARGE_MB");
    return mb && *mb ? std::strtoull(mb, nullptr, 10) : 400;
}

bool RunAll() {
    const char* all = std::getenv("BS_BENCH_ALL");
    return all && std::string(all) == "1";
}

struct TreeCase {
    TreeShape shape;
    int bootIterations;
};

std::vector<TreeCase> Cases() {
    std::vector<TreeCase> cases = {
        {{.name = "heavy", .metadataImages = 20, .imageBytes = 5'800'000, .assemblyPadding = 4'000'000}, 3},
        {{.name = "heavy_lua", .metadataImages = 20, .imageBytes = 5'800'000, .assemblyCode = 4'000'000}, 3},
        {{.name = "files_100", .metadataImages = 100, .imageBytes = 4096}, 5},
        {{.name = "files_1000", .metadataImages = 1000, .imageBytes = 4096}, 3},
    };
    if (RunAll()) cases.push_back({{.name = "files_5000", .metadataImages = 5000, .imageBytes = 4096}, 1});
    if (const std::size_t mb = LargeMegabytes())
        cases.push_back({{.name = "large", .metadataImages = 1, .imageBytes = mb * 1'000'000}, 2});
    return cases;
}

// Trees are published when first used, once for the whole program, and the pipeline's
// times kept beside them for the boots' ratios.
struct TreeState {
    std::unique_ptr<PublishedTree> tree;
    std::vector<double> pipelineSeconds;
    double PipelineMedian() {
        if (pipelineSeconds.empty()) return 0;
        std::vector<double> s = pipelineSeconds;
        std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
        return s[s.size() / 2];
    }
};

TreeState& State(const TreeShape& shape) {
    static std::map<std::string, TreeState> states;
    TreeState& state = states[shape.name];
    if (!state.tree) state.tree = std::make_unique<PublishedTree>(shape);
    return state;
}

void ParallelPipeline(benchmark::State& bench, TreeShape shape) {
    TreeState& state = State(shape);
    const std::vector<std::string> urls = state.tree->HotUpdateUrls();
    // Untimed: the first run pays for curl's and TLS's set-up and the server's first connections.
    bs::bench::RunParallelPipeline(urls);
    for (auto _ : bench) {
        const bs::bench::PipelineRun run = bs::bench::RunParallelPipeline(urls);
        bench.SetIterationTime(run.seconds);
        state.pipelineSeconds.push_back(run.seconds);
        bench.counters["unpacked_mb"] = static_cast<double>(run.unpackedBytes) / kMb;
    }
    bench.counters["files"] = static_cast<double>(urls.size());
}

void SetMemoryCounters(benchmark::State& bench, const BootFigures& boot, const PublishedTree& tree) {
    bench.counters["peak_mb"] = boot.peakMb;
    bench.counters["added_mb"] = boot.peakMb - boot.startMb;
    bench.counters["scripts_mb"] = boot.scriptsMb;
    bench.counters["process_peak_mb"] = boot.childPeakMb;
    bench.counters["x_unpacked_mem"] = (boot.peakMb - boot.startMb) / (static_cast<double>(tree.UnpackedBytes()) / kMb);
    // Target: start + 64 MB + the largest file's unpacked size.
    bench.counters["over_mem_target_mb"] =
        boot.peakMb - (boot.startMb + 64 + static_cast<double>(tree.LargestUnpacked()) / kMb);
}

void ColdBoot(benchmark::State& bench, TreeShape shape) {
    TreeState& state = State(shape);
    int run = 0;
    for (auto _ : bench) {
        const auto data = state.tree->Work() / ("cold" + std::to_string(run++));
        const BootFigures boot = state.tree->Boot(data, 0);
        bench.SetIterationTime(boot.ms / 1000);
        const double pipeline = state.PipelineMedian();
        bench.counters["x_pipeline"] = pipeline > 0 ? boot.ms / 1000 / pipeline : 0;
        bench.counters["frame_max_ms"] = boot.frameMaxMs;
        SetMemoryCounters(bench, boot, *state.tree);
        std::filesystem::remove_all(data);
    }
}

// Paced as on a device: what the loading screen's frames cost while the files arrive.
void ColdBootFramesAt60(benchmark::State& bench, TreeShape shape) {
    TreeState& state = State(shape);
    int run = 0;
    for (auto _ : bench) {
        const auto data = state.tree->Work() / ("paced" + std::to_string(run++));
        const BootFigures boot = state.tree->Boot(data, 60);
        bench.SetIterationTime(boot.ms / 1000);
        bench.counters["frame_max_ms"] = boot.frameMaxMs;
        bench.counters["frame_p99_ms"] = boot.frameP99Ms;
        bench.counters["frames_over_33ms"] = boot.framesOver33;
        bench.counters["peak_mb"] = boot.peakMb;
        std::filesystem::remove_all(data);
    }
}

Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto& body = *static_cast<Bytes*>(target);
    body.insert(body.end(), data, data + size * count);
    return size * count;
}

const TreeShape& Heavy() {
    static const TreeShape heavy = Cases().front().shape;
    return heavy;
}

double floorSeconds = 0;
double warmFloorSeconds = 0;

// Every hot-update file of the heavy tree fetched once over loopback, then inflated and
// hashed, one at a time.
void SingleCoreFloor(benchmark::State& bench) {
    PublishedTree& tree = *State(Heavy()).tree;
    CURL* curl = curl_easy_init();
    for (auto _ : bench) {
        const auto start = Clock::now();
        for (const std::string& url : tree.HotUpdateUrls()) {
            Bytes body;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_perform(curl);
            benchmark::DoNotOptimize(bs::Md5Hex(bs::GunzipMember(body)));
        }
        floorSeconds = Seconds(Clock::now() - start);
        bench.SetIterationTime(floorSeconds);
    }
    curl_easy_cleanup(curl);
}

// The cached copies read, inflated and hashed, one at a time: the warm boot's floor.
void WarmFloor(benchmark::State& bench) {
    PublishedTree& tree = *State(Heavy()).tree;
    for (auto _ : bench) {
        const auto start = Clock::now();
        for (const auto& file : tree.HotUpdateFiles())
            benchmark::DoNotOptimize(bs::Md5Hex(bs::GunzipMember(ReadBytes(file))));
        warmFloorSeconds = Seconds(Clock::now() - start);
        bench.SetIterationTime(warmFloorSeconds);
    }
}

void HeavyColdOverFloor(benchmark::State& bench) {
    PublishedTree& tree = *State(Heavy()).tree;
    int run = 0;
    for (auto _ : bench) {
        const auto data = tree.Work() / ("floorcold" + std::to_string(run++));
        const BootFigures boot = tree.Boot(data, 0);
        bench.SetIterationTime(boot.ms / 1000);
        bench.counters["x_floor"] = floorSeconds > 0 ? boot.ms / 1000 / floorSeconds : 0;
        std::filesystem::remove_all(data);
    }
}

void WarmBoot(benchmark::State& bench) {
    PublishedTree& tree = *State(Heavy()).tree;
    const auto data = tree.Work() / "warm";
    tree.Boot(data, 0);
    for (auto _ : bench) {
        const BootFigures boot = tree.Boot(data, 0);
        bench.SetIterationTime(boot.ms / 1000);
        bench.counters["x_floor"] = warmFloorSeconds > 0 ? boot.ms / 1000 / warmFloorSeconds : 0;
        bench.counters["peak_mb"] = boot.peakMb;
    }
}

// A file-count tree's warm boot: every image from the data folder a cold boot filled.
void WarmBootOfTree(benchmark::State& bench, TreeShape shape) {
    TreeState& state = State(shape);
    const auto data = state.tree->Work() / "warm";
    state.tree->Boot(data, 0);
    for (auto _ : bench) {
        const BootFigures boot = state.tree->Boot(data, 0);
        bench.SetIterationTime(boot.ms / 1000);
        const double pipeline = state.PipelineMedian();
        bench.counters["x_pipeline"] = pipeline > 0 ? boot.ms / 1000 / pipeline : 0;
        bench.counters["frame_max_ms"] = boot.frameMaxMs;
        bench.counters["peak_mb"] = boot.peakMb;
    }
    std::filesystem::remove_all(data);
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("SingleCoreFloor", SingleCoreFloor)
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ColdBoot_over_floor", HeavyColdOverFloor)
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WarmFloor", WarmFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WarmBoot", WarmBoot)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    for (const TreeCase& c : Cases()) {
        const std::string name = c.shape.name;
        benchmark::RegisterBenchmark(("ParallelPipeline/" + name).c_str(), ParallelPipeline, c.shape)
            ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ColdBoot/" + name).c_str(), ColdBoot, c.shape)
            ->UseManualTime()->Iterations(c.bootIterations)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ColdBootFramesAt60/" + name).c_str(), ColdBootFramesAt60, c.shape)
            ->UseManualTime()->Iterations(std::max(1, c.bootIterations - 1))->Unit(benchmark::kMillisecond);
        if (name.rfind("files_", 0) == 0)
            benchmark::RegisterBenchmark(("WarmBoot/" + name).c_str(), WarmBootOfTree, c.shape)
                ->UseManualTime()->Iterations(c.bootIterations)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
