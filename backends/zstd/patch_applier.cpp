// Applying a patch as it arrives: the header is read and checked before the decoder
// starts, the decoder's window is capped by what the header may declare (the base's
// real size and the caller's ceiling), and the result is counted as it leaves, so
// hostile bytes can neither make it allocate beyond that nor produce more.
#include <zstd.h>

#include <array>
#include <cstring>
#include <string>

#include "backends/zstd/patch_format.h"
#include "platform/error.h"
#include "platform/patch.h"

namespace bs {
namespace {

// Also the most the sink is given in one call.
constexpr std::size_t kPiece = 64 * 1024;

struct FreeDCtx {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// `bytes` is at most 8, the width of the result: the four bytes 18 00 00 00 (hex) read as 24.
std::uint64_t GetLittleEndian(const std::uint8_t* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{in[i]} << (8 * i);
    return value;
}

}  // namespace

// Looks at the first 32 bytes only, so a whole patch or just its header will do. The two sizes are
// returned unjudged; Start compares them with the real base and the ceiling.
PatchHeader ReadPatchHeader(ByteView patch) {
    using namespace zstd_patch;
    if (patch.size() < kHeaderSize) throw Error("not a patch: it ends inside its header");
    if (GetLittleEndian(patch.data(), 4) != kSkippableMagic || GetLittleEndian(patch.data() + 4, 4) != kPayloadSize ||
        std::memcmp(patch.data() + 8, kPayloadMagic, sizeof kPayloadMagic) != 0)
        throw Error("not a patch: its header is not a bootshell patch header");
    return {GetLittleEndian(patch.data() + 16, 8), GetLittleEndian(patch.data() + 24, 8)};
}

struct PatchApplier::Impl {
    // A view, which the decoder refers to as well, so the bytes must stay in place and unchanged
    // until the last Write.
    ByteView base;
    std::uint64_t maxResult;
    PatchSink sink;
    std::array<std::uint8_t, zstd_patch::kHeaderSize> header{};
    std::size_t headerLength = 0;
    PatchHeader declared;
    std::unique_ptr<ZSTD_DCtx, FreeDCtx> decoder;
    // Reused for each decoder call, so the view a sink receives holds good only during that call.
    Bytes piece;
    std::uint64_t produced = 0;
    bool ended = false;
    std::string failure;  // set once: every later call raises it again

    [[noreturn]] void Fail(const std::string& reason) {
        failure = "patch refused: " + reason;
        throw Error(failure);
    }

    // Runs once, when the header's last byte has arrived. The sizes are tested before the window
    // is worked out from them, so it is bounded by the real base and the ceiling.
    void Start() {
        try {
            declared = ReadPatchHeader(header);
        } catch (const Error& e) {
            Fail(e.what());
        }
        if (declared.baseSize != base.size())
            Fail("it was made for another base (" + std::to_string(declared.baseSize) + " bytes, this one has " +
                 std::to_string(base.size()) + ")");
        if (declared.resultSize > maxResult)
            Fail("its result would be " + std::to_string(declared.resultSize) + " bytes, over the ceiling of " +
                 std::to_string(maxResult));
        decoder.reset(ZSTD_createDCtx());
        if (!decoder) Fail("out of memory");
        // MakePatch derives its window the same way: a base of 3 MiB and a result of 2 MiB span 5
        // MiB, which gives 23 (8 MiB). A frame that asks for more is refused by the decoder.
        const int windowLog = zstd_patch::WindowLogFor(declared.baseSize, declared.resultSize);
        std::size_t status = ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax, windowLog);
        if (!ZSTD_isError(status)) status = ZSTD_DCtx_refPrefix(decoder.get(), base.data(), base.size());
        if (ZSTD_isError(status)) Fail(std::string("the decoder cannot start: ") + ZSTD_getErrorName(status));
        piece.resize(kPiece);
    }

    void Decode(ByteView bytes) {
        ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
        while (!ended) {
            ZSTD_outBuffer out{piece.data(), piece.size(), 0};
            const std::size_t status = ZSTD_decompressStream(decoder.get(), &out, &in);
            if (ZSTD_isError(status))
                Fail(std::string("it is damaged or made for another base (") + ZSTD_getErrorName(status) + ")");
            // Tested before the piece is emitted, so the sink never sees a byte too many. With
            // 100000 declared and 65536 produced, 34464 remain; `produced` never passes the
            // declared size, so the subtraction cannot wrap.
            if (out.pos > declared.resultSize - produced)
                Fail("its result grows past the " + std::to_string(declared.resultSize) + " bytes its header declares");
            produced += out.pos;
            if (out.pos > 0) Emit(ByteView(piece.data(), out.pos));
            // Zero means the frame is complete and flushed. Otherwise a full output buffer may
            // leave more waiting inside the decoder, so the loop goes on even when the input is
            // used up.
            if (status == 0) ended = true;
            else if (in.pos == in.size && out.pos < out.size) break;
        }
        if (in.pos < in.size) Fail("data follows its end");
    }

    // The sink's own exception reaches the caller unchanged, but the failure is recorded first: a
    // result with a gap must not be continued.
    void Emit(ByteView bytes) {
        try {
            sink(bytes);
        } catch (...) {
            failure = "patch refused: its result could not be taken";
            throw;
        }
    }
};

PatchApplier::PatchApplier(ByteView base, std::uint64_t maxResult, PatchSink sink)
    : impl_(std::make_unique<Impl>()) {
    impl_->base = base;
    impl_->maxResult = maxResult;
    // Without a sink the patch is still decoded, checked and counted.
    impl_->sink = sink ? std::move(sink) : PatchSink([](ByteView) {});
}

PatchApplier::~PatchApplier() = default;

// Pieces may be cut anywhere: after one of 20 bytes, a second of 50 gives 12 to the header and 38
// to the decoder.
void PatchApplier::Write(ByteView patchPiece) {
    Impl& s = *impl_;
    if (!s.failure.empty()) throw Error(s.failure);
    if (s.headerLength < s.header.size()) {
        const std::size_t take = std::min(s.header.size() - s.headerLength, patchPiece.size());
        std::memcpy(s.header.data() + s.headerLength, patchPiece.data(), take);
        s.headerLength += take;
        patchPiece = patchPiece.subspan(take);
        if (s.headerLength < s.header.size()) return;
        s.Start();
    }
    if (patchPiece.empty()) return;
    if (s.ended) s.Fail("data follows its end");
    s.Decode(patchPiece);
}

// Decodes nothing; it catches what only the end can show, a missing tail or a result shorter than
// declared. What the sink has received is confirmed only once this returns.
void PatchApplier::Finish() {
    Impl& s = *impl_;
    if (!s.failure.empty()) throw Error(s.failure);
    if (s.headerLength < s.header.size()) s.Fail("it ends inside its header");
    if (!s.ended) s.Fail("it is truncated");
    if (s.produced != s.declared.resultSize)
        s.Fail("its result has " + std::to_string(s.produced) + " bytes, not the " +
               std::to_string(s.declared.resultSize) + " its header declares");
}

std::uint64_t PatchApplier::ResultSize() const { return impl_->produced; }

}  // namespace bs
