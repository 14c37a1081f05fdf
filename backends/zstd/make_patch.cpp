// Patches made with Zstandard's prefix mode: the base is the window's first part, so
// every unchanged run of the target is a match into it; long-distance matching finds
// runs however far they moved.
#include <zstd.h>

#include <cstring>
#include <memory>
#include <string>

#include "backends/zstd/patch_format.h"
#include "platform/error.h"
#include "platform/patch.h"

namespace bs {
namespace {

// Level 19 is slow to make but the patch is made once and downloaded by every player.
constexpr int kLevel = 19;

struct FreeCCtx {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

void Check(std::size_t result, const char* what) {
    if (ZSTD_isError(result))
        throw Error(std::string("cannot make a patch: ") + what + ": " + ZSTD_getErrorName(result));
}

void PutLittleEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Bytes MakePatch(ByteView base, ByteView target) {
    using namespace zstd_patch;
    if (base.size() > kMaxFileSize || target.size() > kMaxFileSize)
        throw Error("cannot make a patch: files over 1 GiB are not patched (base " + std::to_string(base.size()) +
                    " bytes, target " + std::to_string(target.size()) + " bytes)");
    std::unique_ptr<ZSTD_CCtx, FreeCCtx> context(ZSTD_createCCtx());
    if (!context) throw Error("cannot make a patch: out of memory");
    ZSTD_CCtx* c = context.get();
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, kLevel), "level");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), "long-distance matching");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, WindowLogFor(base.size(), target.size())), "window");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1), "checksum");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1), "content size");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, 0), "threads");
    Check(ZSTD_CCtx_refPrefix(c, base.data(), base.size()), "base");

    Bytes out(kHeaderSize + ZSTD_compressBound(target.size()));
    PutLittleEndian(out.data(), kSkippableMagic, 4);
    PutLittleEndian(out.data() + 4, kPayloadSize, 4);
    std::memcpy(out.data() + 8, kPayloadMagic, sizeof kPayloadMagic);
    PutLittleEndian(out.data() + 16, base.size(), 8);
    PutLittleEndian(out.data() + 24, target.size(), 8);
    const std::size_t written =
        ZSTD_compress2(c, out.data() + kHeaderSize, out.size() - kHeaderSize, target.data(), target.size());
    Check(written, "compressing");
    out.resize(kHeaderSize + written);
    return out;
}

}  // namespace bs
