// What a signed release adds to a boot's heavy content: each file is hashed once more
// (SHA-256 of the bytes as stored) and looked up in the index, on top of the unpacking and
// the MD5 test every hot-update file already goes through; and the index itself is
// verified once per boot. `ratio` is the signed file's cost over the unsigned one's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "bench/support/bare_library.h"
#include "boot/load_dll.h"
#include "fetch/release_index.h"
#include "platform/digest.h"
#include "platform/signature.h"

namespace {

using namespace bs::bench;

bs::LoadDll& ReleaseLoader() {
    static bs::LoadDll loader;
    return loader;
}

const bs::ReleaseIndex& Index() {
    static const bs::ReleaseIndex index = [] {
        bs::ReleaseIndex built;
        built.files["packed"] = {static_cast<std::int64_t>(Packed().size()), bs::Sha256Hex(Packed())};
        built.files["plain"] = {static_cast<std::int64_t>(Content().size()), bs::Sha256Hex(Content())};
        return built;
    }();
    return index;
}

// Today's work on a downloaded hot-update file: unpack it when files are packed, test
// its MD5. The argument of each benchmark: 1 packed (isCompress), 0 plain.
void UnsignedFile(bool packed) {
    if (packed)
        benchmark::DoNotOptimize(ReleaseLoader().CalculateMD5(ReleaseLoader().Boot().fetches.Decompress(Packed())));
    else
        benchmark::DoNotOptimize(ReleaseLoader().CalculateMD5(Content()));
}

// The release check runs on the bytes as stored, before unpacking.
void SignedFile(bool packed) {
    const bs::IndexVerdict verdict =
        bs::CheckIndexedFile(&Index(), packed ? "packed" : "plain", packed ? Packed() : Content());
    if (!verdict.accepted) throw std::runtime_error(verdict.reason);
    UnsignedFile(packed);
}

void FileChecksUnsigned(benchmark::State& state) {
    for (auto _ : state) UnsignedFile(state.range(0) != 0);
    SetBytes(state);
}

void FileChecksSigned(benchmark::State& state) {
    for (auto _ : state) SignedFile(state.range(0) != 0);
    SetBytes(state);
}

// Both in one run, alternating, so the ratio compares like with like on a busy machine.
void FileChecksSignedOverUnsigned(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Clock::duration unsignedTime{}, signedTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        UnsignedFile(state.range(0) != 0);
        const auto middle = Clock::now();
        SignedFile(state.range(0) != 0);
        signedTime += Clock::now() - middle;
        unsignedTime += middle - start;
    }
    state.counters["ratio"] = std::chrono::duration<double>(signedTime).count() /
                              std::chrono::duration<double>(unsignedTime).count();
}

void AcceptIndexOncePerBoot(benchmark::State& state) {
    const bs::SigningKeyPair keys = bs::GenerateSigningKey();
    const std::string text =
        R"({"appVersion": "1.0.0", "sequence": 3, "files": {"HotUpdate/a.bytes": {"size": 5, "sha256": "x"}}})";
    const bs::Bytes bytes(text.begin(), text.end());
    const bs::Bytes signature = bs::Sign(keys.privatePem, bytes);
    for (auto _ : state) benchmark::DoNotOptimize(bs::AcceptReleaseIndex(bytes, signature, keys.publicPem, "1.0.0", 2));
}

BENCHMARK(FileChecksUnsigned)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FileChecksSigned)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FileChecksSignedOverUnsigned)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(AcceptIndexOncePerBoot)->Unit(benchmark::kMicrosecond);

}  // namespace
