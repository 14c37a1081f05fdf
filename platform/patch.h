// Link-time: defined once, in backends/zstd/ (make_patch.cpp, patch_applier.cpp).
#pragma once
// Patches between two releases of a file: the newer file described against the older
// one, so a device that holds the older copy downloads only what changed.
//
//   Bytes patch = MakePatch(older, newer);               // the publishing tool
//   PatchApplier apply(older, newer.size() * 2, sink);   // the device, as pieces arrive
//   apply.Write(piece); ...; apply.Finish();
//
// A patch is a small header of its own (the base's size and the result's size) and one
// Zstandard frame compressed with the base as its prefix; the frame carries a checksum
// of the result, so a damaged patch or a patch for another base is refused.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/bytes.h"
#include "platform/digest.h"

namespace bs {

// Where the patched result goes, piece by piece; a piece is valid only during the call.
using PatchSink = std::function<void(ByteView piece)>;

// The patch that turns base into target, deterministically: the same two inputs always
// give byte-identical patches (one thread, fixed parameters). Raises bs::Error when the
// library fails or an input is too large to be patched (over 1 GiB).
Bytes MakePatch(ByteView base, ByteView target);

// The sizes a patch's header declares; raises bs::Error for bytes that do not start
// with a patch header.
struct PatchHeader {
    std::uint64_t baseSize = 0;
    std::uint64_t resultSize = 0;
};
PatchHeader ReadPatchHeader(ByteView patch);

// Applies a patch as its bytes arrive, with bounded memory: what is held besides the
// base is the decoder's window, at most the result's size, and the result goes to the
// sink in pieces as it is decoded. Write and Finish raise bs::Error, naming the fault,
// for bytes that are not a patch, a patch made for a base of another size, a result
// that would pass maxResult, damaged data (or a patch for another base of the same
// size: the result's checksum fails), a truncated patch, and data after its end. After
// an error the applier is spent: every later call raises again. The sink's own
// exceptions pass through unchanged.
// The base must stay valid and unchanged while the applier lives.
class PatchApplier {
public:
    PatchApplier(ByteView base, std::uint64_t maxResult, PatchSink sink);
    ~PatchApplier();
    PatchApplier(const PatchApplier&) = delete;
    PatchApplier& operator=(const PatchApplier&) = delete;

    void Write(ByteView patchPiece);
    // Raises unless everything written was one whole patch whose result was checked.
    void Finish();
    std::uint64_t ResultSize() const;  // what has gone to the sink so far

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A whole patch applied at once; raises as PatchApplier does.
inline std::uint64_t ApplyPatch(ByteView base, ByteView patch, std::uint64_t maxResult, const PatchSink& sink) {
    PatchApplier applier(base, maxResult, sink);
    applier.Write(patch);
    applier.Finish();
    return applier.ResultSize();
}

// The digest of a patch's result, taken as the result streams to the sink, for the
// caller to check against the digest its manifest names.
struct PatchedResult {
    std::uint64_t size = 0;
    std::string digestHex;
};
inline PatchedResult ApplyPatchWithDigest(ByteView base, ByteView patch, std::uint64_t maxResult,
                                          DigestStream::Kind kind, const PatchSink& sink) {
    DigestStream digest(kind);
    const std::uint64_t size = ApplyPatch(base, patch, maxResult, [&](ByteView piece) {
        digest.Update(piece);
        if (sink) sink(piece);
    });
    return {size, digest.FinishHex()};
}

}  // namespace bs
