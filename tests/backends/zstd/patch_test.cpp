// A patch turns its base into exactly the target however its bytes arrive, and every
// patch that cannot give that result is refused with a reason, never a wrong result.
#include <gtest/gtest.h>

#include <string>

#include "platform/digest.h"
#include "platform/error.h"
#include "platform/patch.h"
#include "tests/support/bytes/random_bytes.h"

namespace bs {
namespace {

// Source-like text: the kind of file a release changes a line of.
Bytes Code(std::size_t size, int variant) {
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "local function step" + std::to_string(i) + "(x) return x * " + std::to_string(i % 13 + variant * (i == 4000)) +
                " end\n";
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// Feeds the patch in pieces and collects what the applier hands on. A refusal leaves as an Error
// from Write or Finish. The piece size must not be 0, or the loop would never advance.
Bytes Apply(ByteView base, ByteView patch, std::uint64_t ceiling, std::size_t pieceSize) {
    Bytes result;
    // The callback holds a reference to `result`, which is declared first so that it outlives the
    // applier.
    PatchApplier applier(base, ceiling, [&](ByteView piece) { result.insert(result.end(), piece.begin(), piece.end()); });
    for (std::size_t at = 0; at < patch.size(); at += pieceSize)
        applier.Write(patch.subspan(at, std::min(pieceSize, patch.size() - at)));
    applier.Finish();
    EXPECT_EQ(applier.ResultSize(), result.size());
    return result;
}

std::string Refusal(ByteView base, ByteView patch, std::uint64_t ceiling) {
    try {
        Apply(base, patch, ceiling, 4096);
    } catch (const Error& e) {
        return e.what();
    }
    // This text lacks the words "patch refused", so a patch that applies by mistake fails the
    // caller's search and shows up in its message.
    return "applied";
}

TEST(PatchTest, RoundTripsByteEqualInAnyPieces) {
    struct Case {
        const char* what;
        Bytes base;
        Bytes target;
    };
    const Bytes code = Code(300000, 0);
    Bytes grown = Code(300000, 1);
    // Copies the first 5000 bytes to offset 1000, which makes 305000 bytes and moves the rest
    // along.
    grown.insert(grown.begin() + 1000, code.begin(), code.begin() + 5000);
    const Case cases[] = {
        {"one changed line", code, Code(300000, 1)},
        {"a moved and grown file", code, grown},
        {"unrelated bytes", test::RandomBytes(20000, 1), test::RandomBytes(30000, 2)},
        {"an empty base", {}, code},
        {"an empty target", code, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes patch = MakePatch(c.base, c.target);
        EXPECT_EQ(MakePatch(c.base, c.target), patch) << "the same inputs must give the same patch";
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, patch.size() + 1})
            EXPECT_EQ(Apply(c.base, patch, c.target.size(), piece), c.target) << "pieces of " << piece;
        // The sizes are read from the patch alone, without its base.
        const PatchHeader header = ReadPatchHeader(patch);
        EXPECT_EQ(header.baseSize, c.base.size());
        EXPECT_EQ(header.resultSize, c.target.size());
    }
}

TEST(PatchTest, OneChangedLineCostsAFewHundredBytes) {
    const Bytes base = Code(300000, 0);
    const Bytes patch = MakePatch(base, Code(300000, 1));
    // The changed line is one byte longer, so the patch can stay this small only if the shifted
    // tail is still found in the base.
    EXPECT_LT(patch.size(), 1000u);
}

TEST(PatchTest, TheResultIsDigestedAsItStreams) {
    const Bytes base = Code(100000, 0), target = Code(100000, 1);
    std::size_t sunk = 0;
    const PatchedResult result = ApplyPatchWithDigest(base, MakePatch(base, target), target.size(),
                                                      DigestStream::Kind::Md5, [&](ByteView piece) { sunk += piece.size(); });
    // The digest built up from the pieces has to equal one taken over the whole target.
    EXPECT_EQ(result.digestHex, Md5Hex(target));
    EXPECT_EQ(result.size, target.size());
    EXPECT_EQ(sunk, target.size());
}

TEST(PatchTest, RefusesEveryPatchThatCannotGiveTheTarget) {
    const Bytes base = Code(200000, 0), target = Code(200000, 1);
    const Bytes patch = MakePatch(base, target);
    Bytes otherBase = base;
    otherBase[150000] ^= 0x20;  // same size, one byte apart: only the checksum can tell
    Bytes damaged = patch;
    // The header takes 32 bytes. For a patch at least that long the index is 32 or more, so the
    // damage falls in the frame behind the header.
    damaged[damaged.size() / 2 + 16] ^= 0x5a;
    Bytes trailing = patch;
    trailing.push_back(0);
    Bytes lying = patch;  // a header that claims a smaller result than the frame makes
    // Bytes 24 to 31 hold the result size, lowest byte first, so a 1 followed by seven zeros
    // declares a result of one byte.
    lying[24] = 1;
    for (int i = 25; i < 32; ++i) lying[i] = 0;
    struct Case {
        const char* what;
        Bytes base;
        Bytes patch;
        std::uint64_t ceiling;
        const char* reason;
    };
    // Each ceiling is the exact target size, except in the case that tests the ceiling, so no
    // other case can be refused for its size limit. The reason is a part of the expected message.
    const Case cases[] = {
        {"a damaged patch", base, damaged, target.size(), "damaged"},
        {"a patch for a base of another size", Code(199999, 0), patch, target.size(), "made for another base"},
        {"a patch for another base of the same size", otherBase, patch, target.size(), "another base"},
        {"a result over the ceiling", base, patch, target.size() - 1, "over the ceiling"},
        {"a truncated patch", base, Bytes(patch.begin(), patch.end() - 3), target.size(), "truncated"},
        {"a patch cut inside its header", base, Bytes(patch.begin(), patch.begin() + 10), target.size(), "header"},
        {"data after the patch", base, trailing, target.size(), "data follows its end"},
        {"a header that lies about the result", base, lying, target.size(), "declares"},
        {"no patch at all", base, Bytes(64, 'x'), target.size(), "not a patch"},
        {"a plain compressed frame", base, Bytes(patch.begin() + 32, patch.end()), target.size(), "not a patch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reason = Refusal(c.base, c.patch, c.ceiling);
        EXPECT_NE(reason.find("patch refused"), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(PatchTest, ARefusedApplierStaysRefused) {
    const Bytes base = Code(50000, 0);
    // The result would be 50000 bytes against a ceiling of 10, so the first Write already throws.
    // Later calls have to throw as well, even though their own input is never judged.
    PatchApplier applier(base, 10, nullptr);
    EXPECT_THROW(applier.Write(MakePatch(base, Code(50000, 1))), Error);
    EXPECT_THROW(applier.Write(Bytes(4, 0)), Error);
    EXPECT_THROW(applier.Finish(), Error);
}

}  // namespace
}  // namespace bs
