// The release a patch is for: one function changed in each of two 4 MB Lua assemblies
// and one picture (of thirty, 100 kB each) changed in a 3 MB base bundle, published
// after the release before it into the same tree. Counters of PatchedRelease:
// `patch_bytes` (what a device that holds the earlier release downloads), `whole_bytes`
// (the changed files whole, as stored), `share_pct` (the first over the second; the
// goal is under 5) and `publish_s` (publishing the second release, patches included).
// ApplyPatch/N applies each patch from the older copy with the result's MD5 taken as it
// streams, as a device would; WholeFile/N unpacks and hashes the stored file instead.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "platform/gzip.h"
#include "platform/patch.h"
#include "player/publish/publish.h"
#include "tests/support/publish/example_source.h"

namespace {

using bs::Bytes;

constexpr std::size_t kAssemblyBytes = 4 << 20;
constexpr std::size_t kPictures = 30;
constexpr std::size_t kPictureBytes = 100 << 10;

// Lua of many small functions, like a game's generated code; `changed` alters one.
std::string Functions(std::size_t bytes, unsigned seed, std::size_t changed) {
    std::mt19937 random(seed);
    std::string code = "local Generated = {}\n";
    for (std::size_t count = 1; code.size() < bytes; ++count) {
        const auto n = [&](unsigned below) { return std::to_string(1 + random() % below); };
        code += "Generated.f" + std::to_string(count) + " = function(a, b)\n";
        code += "    local s = a * " + n(999) + " + b\n";
        code += "    if s > " + n(999) + " then s = s % " + n(99) + " end\n";
        code += std::string("    return s") + (count == changed ? " + 1" : "") + ", \"item_" + n(99999) + "\"\nend\n";
    }
    return code;
}

// Picture-like bytes: what a compressed picture looks like to a compressor.
Bytes Picture(unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(kPictureBytes);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

struct Patched {
    std::string name;
    Bytes base;  // the older copy, as a device holds it
    Bytes patch;
    Bytes stored;  // the newer file as served
    std::uint64_t size = 0;
};

struct Release {
    std::vector<Patched> patches;
    std::size_t patchBytes = 0, wholeBytes = 0;
    double publishSeconds = 0;
};

Bytes Content(const Bytes& stored, const std::string& digest) {
    return bs::Md5Hex(stored) == digest ? stored : bs::GunzipMember(stored);
}

const Release& TheRelease() {
    static const Release release = [] {
        bs::test::ExampleSource source;
        bs::test::TempDir out;
        const auto root = source.Path();
        const std::string main = bs::test::ReadText(root / "code/MainCode.lua");
        const std::string lib = bs::test::ReadText(root / "code/GameLib.lua");
        auto write = [&](std::size_t changed) {
            bs::test::WriteText(root / "code/MainCode.lua", Functions(kAssemblyBytes - main.size(), 1, changed) + main);
            bs::test::WriteText(root / "code/GameLib.lua", Functions(kAssemblyBytes - lib.size(), 2, changed) + lib);
            std::filesystem::create_directories(root / "bundles/base/pictures");
            for (std::size_t i = 0; i < kPictures; ++i) {
                const Bytes picture = Picture(static_cast<unsigned>(100 + i + (changed && i == 4 ? 50 : 0)));
                std::ofstream(root / ("bundles/base/pictures/p" + std::to_string(i) + ".png"), std::ios::binary)
                    .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
            }
        };
        bs::publish::PublishOptions options;
        options.sourceFolder = root.string();
        options.outputFolder = (out.Path() / "site").string();
        options.cdn = "http://cdn.test/";
        write(0);
        source.Save();
        bs::publish::Publish(options);
        const auto before = bs::test::TreeOf(out.Path() / "site");
        write(12345);
        source.settings["version"] = "1.0.2";
        source.settings["bundlesversion"] = "1.0.2";
        source.Save();
        const auto start = std::chrono::steady_clock::now();
        bs::publish::Publish(options);
        Release r;
        r.publishSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto after = bs::test::TreeOf(out.Path() / "site");
        const auto index = nlohmann::json::parse(bs::test::ReadText(out.Path() / "site/HotUpdate/patches_1.0.2.json"));
        for (const auto& entry : index["patches"]) {
            const std::string file = entry["file"], from = entry["from"];
            Patched p;
            p.name = file.substr(file.rfind('/') + 1, 40);
            for (const auto& [path, bytes] : before)
                if (path == file || (path.starts_with("HotUpdate/1.0.1_") && path.ends_with("_" + from + ".bytes")))
                    p.base = Content(bytes, from);
            p.patch = after.at(entry["patch"]);
            p.stored = after.at(file);
            p.size = entry["size"];
            r.patchBytes += p.patch.size();
            r.wholeBytes += p.stored.size();
            r.patches.push_back(std::move(p));
        }
        return r;
    }();
    return release;
}

void PatchedRelease(benchmark::State& state) {
    const Release& r = TheRelease();
    for (auto _ : state) benchmark::DoNotOptimize(r.patchBytes);
    state.counters["patches"] = static_cast<double>(r.patches.size());
    state.counters["patch_bytes"] = static_cast<double>(r.patchBytes);
    state.counters["whole_bytes"] = static_cast<double>(r.wholeBytes);
    state.counters["share_pct"] = 100.0 * static_cast<double>(r.patchBytes) / static_cast<double>(r.wholeBytes);
    state.counters["publish_s"] = r.publishSeconds;
}
BENCHMARK(PatchedRelease)->Iterations(1);

void ApplyPatch(benchmark::State& state) {
    const Patched& p = TheRelease().patches.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(p.name);
    for (auto _ : state) {
        const bs::PatchedResult result =
            bs::ApplyPatchWithDigest(p.base, p.patch, p.size, bs::DigestStream::Kind::Md5, nullptr);
        benchmark::DoNotOptimize(result.digestHex);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size));
    state.counters["patch_bytes"] = static_cast<double>(p.patch.size());
}

void WholeFile(benchmark::State& state) {
    const Patched& p = TheRelease().patches.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(p.name);
    // Hot-update files are stored packed; the base bundle is stored as it is.
    const bool packed = p.stored.size() > 2 && p.stored[0] == 0x1f && p.stored[1] == 0x8b;
    for (auto _ : state)
        benchmark::DoNotOptimize(bs::Md5Hex(packed ? bs::GunzipMember(p.stored) : p.stored));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size));
    state.counters["whole_bytes"] = static_cast<double>(p.stored.size());
}

BENCHMARK(ApplyPatch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
