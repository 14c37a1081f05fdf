// A heavy boot, end to end: the example game published with twenty packed metadata
// images of 5.8 MB (for ahead-of-time assemblies the game declares) and its own two
// assemblies grown to 4 MB each (about 124 MB unpacked),
// served on loopback and booted by the built program, cold and warm; beside it, the
// single-core floor of the same work (every file fetched once, inflated and hashed once)
// measured in this program. The counters say how far the boot is from the floor and
// how long its longest frame was when paced at 60 frames a second.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bytes.h"
#include "platform/digest.h"
#include "platform/gzip.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace {

using bs::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int kHeavyFiles = 20;
constexpr std::size_t kHeavyFileBytes = 5'800'000;
constexpr std::size_t kAssemblyPadding = 4'000'000;

// Text that packs about as well as real metadata does (a few to one).
std::string Filler(std::size_t size, unsigned seed) {
    static const char* words[] = {"System", "Generic", "List", "Dictionary", "Int32", "String", "Object",
                                  "Method", "Field", "Type", "Assembly", "Module", "Token", "Signature",
                                  "Metadata", "Runtime", "Value", "Array", "Enum", "Delegate"};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        text += words[random() % 20];
        text += static_cast<char>('0' + random() % 10);
        text += (random() % 8) ? ' ' : '\n';
    }
    text.resize(size);
    return text;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The published heavy game, served for the whole program.
struct HeavyGame {
    bs::test::TempDir work;
    bs::test::ContentServer server;
    std::filesystem::path package = work.Path() / "package";
    std::vector<std::filesystem::path> hotUpdateFiles;  // on the server, packed
    std::size_t unpackedBytes = 0;

    HeavyGame() {
        const std::filesystem::path source = work.Path() / "source";
        std::filesystem::copy(std::string(BS_SOURCE_DIR) + "/examples/hello", source,
                              std::filesystem::copy_options::recursive);
        nlohmann::json publish = nlohmann::json::parse(std::ifstream(source / "publish.json"));
        publish["aotWebDlls"] = nlohmann::json::array();
        publish["aheadOfTimeAssemblies"] = nlohmann::json::array();
        for (int i = 0; i < kHeavyFiles; ++i) {
            const std::string name = "HeavyMeta" + std::to_string(i) + ".dll";
            const std::string filler = Filler(kHeavyFileBytes, static_cast<unsigned>(i));
            WriteText(source / "metadata" / (name + ".bytes"), "BSMETA1\n" + name + "\n" + filler);
            publish["aheadOfTimeAssemblies"].push_back(name);
            publish["aotWebDlls"].push_back({{"name", name}, {"image", "metadata/" + name + ".bytes"}});
        }
        for (const char* code : {"code/GameLib.lua", "code/MainCode.lua"}) {
            std::ifstream in(source / code);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            WriteText(source / code, text + "\n--[==[\n" + Filler(kAssemblyPadding, 99) + "\n]==]\n");
        }
        std::ofstream(source / "publish.json") << publish.dump(2);
        const auto out = work.Path() / "publish.out";
        if (bs::test::RunBootshell({"publish", source.string(), "--out", server.Root().string(), "--package",
                                    package.string(), "--cdn", server.BaseUrl()},
                                   out, out) != 0)
            throw std::runtime_error("publish failed: " + bs::test::ReadText(out));
        for (const auto& entry : std::filesystem::directory_iterator(server.Root() / "HotUpdate"))
            if (entry.path().extension() == ".bytes") {
                hotUpdateFiles.push_back(entry.path());
                unpackedBytes += bs::GunzipMember(ReadBytes(entry.path())).size();
            }
    }

    // One boot with `data`; the report's JSON.
    // With BS_BOOT_TRACE set, each boot writes its timeline there (the last one stays).
    nlohmann::json Boot(const std::filesystem::path& data, int fps) {
        const auto report = work.Path() / "report.json";
        const auto out = work.Path() / "run.out";
        auto args = bs::test::RunArguments(
            {.cdn = server.BaseUrl(), .package = package.string(), .data = data.string(), .report = report.string()});
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--fps") args[i + 1] = std::to_string(fps);
        if (const char* trace = std::getenv("BS_BOOT_TRACE")) {
            args.push_back("--trace");
            args.push_back(trace);
        }
        if (bs::test::RunBootshell(args, out, out) != 0) throw std::runtime_error("boot failed: " + bs::test::ReadText(out));
        return nlohmann::json::parse(std::ifstream(report));
    }
};

HeavyGame& Game() {
    static HeavyGame game;
    return game;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto& body = *static_cast<Bytes*>(target);
    body.insert(body.end(), data, data + size * count);
    return size * count;
}

double floorSeconds = 0;
double warmFloorSeconds = 0;

// Every hot-update file fetched once over loopback, then inflated and hashed, one at a time.
void SingleCoreFloor(benchmark::State& state) {
    HeavyGame& game = Game();
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& file : game.hotUpdateFiles) {
            Bytes body;
            const std::string url = game.server.BaseUrl() + "HotUpdate/" + file.filename().string();
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_perform(curl);
            benchmark::DoNotOptimize(bs::Md5Hex(bs::GunzipMember(body)));
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
        floorSeconds = Seconds(Clock::now() - start);
    }
    curl_easy_cleanup(curl);
}

// The cached copies read, inflated and hashed, one at a time: the warm boot's floor.
void WarmFloor(benchmark::State& state) {
    HeavyGame& game = Game();
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& file : game.hotUpdateFiles) benchmark::DoNotOptimize(bs::Md5Hex(bs::GunzipMember(ReadBytes(file))));
        state.SetIterationTime(Seconds(Clock::now() - start));
        warmFloorSeconds = Seconds(Clock::now() - start);
    }
}

void ColdBoot(benchmark::State& state) {
    HeavyGame& game = Game();
    int run = 0;
    for (auto _ : state) {
        const auto data = game.work.Path() / ("cold" + std::to_string(run++));
        const nlohmann::json report = game.Boot(data, 0);
        const double ms = report["ms"];
        state.SetIterationTime(ms / 1000);
        state.counters["x_floor"] = floorSeconds > 0 ? ms / 1000 / floorSeconds : 0;
        // Every file is in flight at once, so the whole unpacked size is what may be added.
        const double added = report["memory_mb"]["peak"].get<double>() - report["memory_mb"]["start"].get<double>();
        state.counters["x_unpacked_mem"] = added / (static_cast<double>(game.unpackedBytes) / (1 << 20));
        std::filesystem::remove_all(data);
    }
}

void WarmBoot(benchmark::State& state) {
    HeavyGame& game = Game();
    const auto data = game.work.Path() / "warm";
    game.Boot(data, 0);
    for (auto _ : state) {
        const double ms = game.Boot(data, 0)["ms"];
        state.SetIterationTime(ms / 1000);
        state.counters["x_floor"] = warmFloorSeconds > 0 ? ms / 1000 / warmFloorSeconds : 0;
    }
}

// Paced as on a device: what the loading screen's frames cost while the files arrive.
void ColdBootFramesAt60(benchmark::State& state) {
    HeavyGame& game = Game();
    int run = 0;
    for (auto _ : state) {
        const auto data = game.work.Path() / ("paced" + std::to_string(run++));
        const nlohmann::json report = game.Boot(data, 60);
        state.SetIterationTime(report["ms"].get<double>() / 1000);
        state.counters["frame_max_ms"] = report["frame_ms"]["max"].get<double>();
        state.counters["frame_p99_ms"] = report["frame_ms"]["p99"].get<double>();
        state.counters["frames_over_33ms"] = report["frame_ms"]["over_33"].get<double>();
        std::filesystem::remove_all(data);
    }
}

BENCHMARK(SingleCoreFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ColdBoot)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmBoot)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ColdBootFramesAt60)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
