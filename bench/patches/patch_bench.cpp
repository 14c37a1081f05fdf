// The release a patch is for: one function changed in each of two 4 MB Lua assemblies
// and one picture (of thirty, 100 kB each) changed in a 3 MB base bundle, published
// after the release before it into the same tree. Counters of PatchedRelease:
// `patch_bytes` (what a device that holds the earlier release downloads), `whole_bytes`
// (the changed files whole, as stored), `share_pct` (the first over the second; the
// goal is under 5) and `publish_s` (publishing the second release, patches included).
// ApplyPatch/N applies each patch from the older copy with the result's MD5 taken as it
// streams, as a device would; WholeFile/N unpacks and hashes the stored file instead.
//
// PatchedBoot and WholeBoot boot the built program, on loopback, from a data folder that
// holds the earlier release (booted once), into the new one: from a tree that offers
// patches, and from the same tree published without them. Their time is the boot's own
// (the final line's, to the game's start); counters `server_kb` (bytes from the
// content server) and `saved_kb` (what patches saved, from the report).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "platform/gzip.h"
#include "platform/patch.h"
#include "player/publish/publish.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/program/run_program.h"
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

// The example with two 4 MB assemblies and a bundle of pictures; `changed` changes one
// function in each assembly and one picture (0: the first release).
void WriteRelease(const std::filesystem::path& root, const std::string& main, const std::string& lib,
                  std::size_t changed) {
    bs::test::WriteText(root / "code/MainCode.lua", Functions(kAssemblyBytes - main.size(), 1, changed) + main);
    bs::test::WriteText(root / "code/GameLib.lua", Functions(kAssemblyBytes - lib.size(), 2, changed) + lib);
    std::filesystem::create_directories(root / "bundles/base/pictures");
    for (std::size_t i = 0; i < kPictures; ++i) {
        const Bytes picture = Picture(static_cast<unsigned>(100 + i + (changed && i == 4 ? 50 : 0)));
        std::ofstream(root / ("bundles/base/pictures/p" + std::to_string(i) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
}

const Release& TheRelease() {
    static const Release release = [] {
        bs::test::ExampleSource source;
        bs::test::TempDir out;
        const auto root = source.Path();
        const std::string main = bs::test::ReadText(root / "code/MainCode.lua");
        const std::string lib = bs::test::ReadText(root / "code/GameLib.lua");
        bs::publish::PublishOptions options;
        options.sourceFolder = root.string();
        options.outputFolder = (out.Path() / "site").string();
        options.cdn = "http://cdn.test/";
        WriteRelease(root, main, lib, 0);
        source.Save();
        bs::publish::Publish(options);
        const auto before = bs::test::TreeOf(out.Path() / "site");
        WriteRelease(root, main, lib, 12345);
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

// The two trees the boots run against, and the data folder of a device on 1.0.1.
struct BootSites {
    bs::test::ExampleSource source;
    bs::test::ContentServer patched, whole;
    bs::test::TempDir packages, device, work;
};

void Run(const BootSites& s, const std::vector<std::string>& args) {
    const auto out = s.work.Path() / "out.txt";
    if (bs::test::RunBootshell(args, out, out) != 0)
        throw std::runtime_error(args[0] + " failed: " + bs::test::ReadText(out));
}

std::vector<std::string> BootArgs(const BootSites& s, const bs::test::ContentServer& server,
                                  const std::filesystem::path& data) {
    return bs::test::RunArguments({.cdn = server.BaseUrl(),
                                   .package = (s.packages.Path() / "pkg").string(),
                                   .data = data.string(),
                                   .report = (s.work.Path() / "report.json").string()});
}

const BootSites& TheBootSites() {
    static BootSites* sites = [] {
        auto* s = new BootSites;
        const auto root = s->source.Path();
        const std::string main = bs::test::ReadText(root / "code/MainCode.lua");
        const std::string lib = bs::test::ReadText(root / "code/GameLib.lua");
        const std::string pkg = (s->packages.Path() / "pkg").string();
        WriteRelease(root, main, lib, 0);
        s->source.Save();
        Run(*s, bs::test::PublishArguments(root, s->patched.Root(), pkg, s->patched.BaseUrl()));
        std::filesystem::copy(s->patched.Root(), s->whole.Root(), std::filesystem::copy_options::recursive);
        Run(*s, BootArgs(*s, s->patched, s->device.Path()));
        WriteRelease(root, main, lib, 12345);
        s->source.settings["version"] = "1.0.2";
        s->source.settings["bundlesversion"] = "1.0.2";
        s->source.Save();
        Run(*s, bs::test::PublishArguments(root, s->patched.Root(), pkg, s->patched.BaseUrl()));
        auto wholeArgs = bs::test::PublishArguments(root, s->whole.Root(), (s->packages.Path() / "other").string(),
                                                    s->patched.BaseUrl());
        wholeArgs.insert(wholeArgs.end(), {"--patch-versions", "0"});
        Run(*s, wholeArgs);
        return s;
    }();
    return *sites;
}

void BootInto(benchmark::State& state, bool patches) {
    const BootSites& s = TheBootSites();
    const bs::test::ContentServer& server = patches ? s.patched : s.whole;
    nlohmann::json report;
    for (auto _ : state) {
        bs::test::TempDir data;
        std::filesystem::copy(s.device.Path(), data.Path(), std::filesystem::copy_options::recursive);
        std::filesystem::remove(data.Path() / "bootshell.lock");
        Run(s, BootArgs(s, server, data.Path()));
        report = nlohmann::json::parse(bs::test::ReadText(s.work.Path() / "report.json"));
        if (report["result"] != "started") throw std::runtime_error("the boot did not start the game");
        // The boot's time to the game's start, from the final line ("started in 40 frames, 230 ms: ...").
        const std::string out = bs::test::ReadText(s.work.Path() / "out.txt");
        std::smatch found;
        if (!std::regex_search(out, found, std::regex("started in [0-9]+ frames?, ([0-9]+) ms")))
            throw std::runtime_error("no final line: " + out);
        state.SetIterationTime(std::stod(found[1].str()) / 1000.0);
    }
    state.counters["server_kb"] = report["bytes"]["content_server"].get<double>() / 1000.0;
    state.counters["saved_kb"] = report["bytes_saved"].get<double>() / 1000.0;
}

void PatchedBoot(benchmark::State& state) { BootInto(state, true); }
void WholeBoot(benchmark::State& state) { BootInto(state, false); }
BENCHMARK(PatchedBoot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(WholeBoot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK(ApplyPatch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
