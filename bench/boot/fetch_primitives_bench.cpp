// The loader's CalculateMD5 and Decompress on a hot-update-sized file, each beside the
// bare library calls on the same buffer: the difference is what the shell adds.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/support/bare_library.h"
#include "boot/load_dll.h"
#include "platform/digest.h"
#include "platform/gzip.h"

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
    for (auto _ : state) benchmark::DoNotOptimize(Loader().Boot().fetches.Decompress(packed));
    SetBytes(state);
}

// What a download's pieces go through on a worker: unpacking as they come, and the
// digest of what comes out, beside the bare inflate and MD5 one after the other.
void BareInflateThenMd5(benchmark::State& state) {
    const bs::Bytes& packed = Packed();
    for (auto _ : state) benchmark::DoNotOptimize(bs::Md5Hex(bs::GunzipMember(packed)));
    SetBytes(state);
}

void StreamedUnpackAndDigest(benchmark::State& state) {
    const bs::Bytes& packed = Packed();
    constexpr std::size_t kPiece = 512 * 1024;  // what the transport hands over at most
    for (auto _ : state) {
        bs::GunzipStream stream;
        stream.ExpectInput(packed.size());
        bs::DigestStream digest(bs::DigestStream::Kind::Md5);
        std::size_t digested = 0;
        for (std::size_t at = 0; at < packed.size(); at += kPiece) {
            stream.Write(bs::ByteView(packed).subspan(at, std::min(kPiece, packed.size() - at)));
            digest.Update(stream.Output().subspan(digested));
            digested = stream.Output().size();
        }
        if (!stream.Finish()) state.SkipWithError("the member did not finish");
        benchmark::DoNotOptimize(digest.FinishHex());
    }
    SetBytes(state);
}

BENCHMARK(BareMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(CalculateMD5Loader)->Unit(benchmark::kMillisecond);
BENCHMARK(BareInflateReusedArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BareInflateFreshArray)->Unit(benchmark::kMillisecond);
BENCHMARK(DecompressLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(BareInflateThenMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamedUnpackAndDigest)->Unit(benchmark::kMillisecond);

}  // namespace
