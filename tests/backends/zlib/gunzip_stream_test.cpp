// The streamed unpacking must agree with the one-pass unpacking on every input: what
// it finishes is byte for byte what GunzipMember returns, and whatever GunzipMember
// refuses it does not finish, however the bytes were cut into pieces.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/gzip.h"
#include "tests/support/bytes/random_bytes.h"
#include "tests/support/gzip/gzip_writer.h"

namespace bs {
namespace {

// Repeats numbered words so that the text packs well without being one run. The number starts over
// after 97 words, and every seventh word, the first included, ends its line. The resize cuts the
// last word: Text(15) is "Assembly0", a line break and "Assem".
Bytes Text(std::size_t size) {
    Bytes text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        const std::string word = "Assembly" + std::to_string(i % 97) + (i % 7 ? " " : "\n");
        text.insert(text.end(), word.begin(), word.end());
    }
    text.resize(size);
    return text;
}

// Counts from 1, the last byte, so 8 is the first byte of the gzip trailer, where the CRC starts.
// An input shorter than that comes back unchanged.
Bytes FlipByteFromEnd(Bytes bytes, std::size_t fromEnd) {
    if (bytes.size() >= fromEnd) bytes[bytes.size() - fromEnd] ^= 0x01;
    return bytes;
}

// Turns a refusal into an empty optional, to be compared with what Streamed gives. Only Error
// counts as a refusal; another exception leaves the function and fails the test.
std::optional<Bytes> OnePass(ByteView input, std::size_t ceiling) {
    try {
        return GunzipMember(input, ceiling);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Finish decides between output and refusal. The piece must not be 0, or the loop would never
// advance; an empty input makes no Write and goes straight to Finish.
std::optional<Bytes> Streamed(ByteView input, std::size_t piece, std::size_t ceiling, std::uint64_t hint = 0) {
    GunzipStream stream(ceiling);
    stream.ExpectInput(hint);
    for (std::size_t at = 0; at < input.size(); at += piece)
        stream.Write(input.subspan(at, std::min(piece, input.size() - at)));
    if (!stream.Finish()) return std::nullopt;
    return stream.TakeOutput();
}

struct Input {
    std::string name;
    Bytes bytes;
    std::size_t ceiling = static_cast<std::size_t>(-1);
};

// No case says whether it should unpack: the tests take that from OnePass, so a new case needs
// only its bytes and, where it matters, a ceiling.
std::vector<Input> Inputs() {
    const Bytes content = Text(300000);
    const Bytes member = test::Gzip(content);
    // Several sizes sit on an edge: 17 bytes is one less than a gzip header of 10 and a trailer of
    // 8, 70000 stored bytes exceed the 65535 that one stored block can hold, and the ceilings are
    // 300000, which just fits, and 299999.
    std::vector<Input> inputs = {
        {"text", member},
        {"empty member", test::Gzip({})},
        {"incompressible", test::Gzip(test::RandomBytes(200000, 3))},
        {"stored", test::Gzip(Text(70000), Z_NO_COMPRESSION)},
        {"zeros", test::Gzip(Bytes(4 << 20, 0), Z_BEST_COMPRESSION)},
        {"file name in the header", test::Gzip(content, Z_DEFAULT_COMPRESSION, "Game.dll.bytes")},
        {"at the ceiling exactly", member, content.size()},
        {"one past the ceiling", member, content.size() - 1},
        {"nothing", {}},
        {"too short", Bytes(member.begin(), member.begin() + 17)},
        {"not gzip", Bytes(1000, 'x')},
        {"cut in half", Bytes(member.begin(), member.begin() + member.size() / 2)},
        {"cut before the trailer", Bytes(member.begin(), member.end() - 8)},
    };
    Bytes lying = member;
    // The data still unpacks to 300000 bytes with the right CRC, so only the length check can
    // refuse it.
    test::SetTrailerLength(lying, static_cast<std::uint32_t>(content.size() + 1));
    inputs.push_back({"trailer says one more", lying});
    Bytes negative = test::Gzip({});
    test::SetTrailerLength(negative, 0x80000000u);
    inputs.push_back({"negative trailer", negative});
    inputs.push_back({"CRC mismatch", FlipByteFromEnd(member, 8)});
    Bytes flipped = member;
    for (std::size_t i = 20; i < 40; ++i) flipped[i] ^= 0x5a;
    inputs.push_back({"damaged data", flipped});
    Bytes padded = member;
    // Repeating the length field keeps the last four bytes reading 300000, so a length taken from
    // the end does not give the extra bytes away.
    padded.insert(padded.end(), member.end() - 4, member.end());
    inputs.push_back({"bytes after the member", padded});
    Bytes two = member;
    two.insert(two.end(), member.begin(), member.end());
    inputs.push_back({"two members", two});
    return inputs;
}

TEST(GunzipStream, FinishesExactlyWhatTheOnePassUnpackingAccepts) {
    for (const Input& input : Inputs()) {
        const std::optional<Bytes> expected = OnePass(input.bytes, input.ceiling);
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, input.bytes.size() + 1}) {
            if (piece == 1 && input.bytes.size() > 20000) continue;  // slow, and 7 covers it
            const std::optional<Bytes> streamed = Streamed(input.bytes, piece, input.ceiling);
            EXPECT_EQ(streamed.has_value(), expected.has_value()) << input.name << " in pieces of " << piece;
            if (streamed && expected) {
                EXPECT_TRUE(*streamed == *expected) << input.name << " in pieces of " << piece;
            }
        }
    }
}

// The packed length sizes the output when it is given; a wrong one changes nothing else.
TEST(GunzipStream, AnyLengthHintGivesTheSameOutput) {
    for (const Input& input : Inputs()) {
        const std::optional<Bytes> expected = OnePass(input.bytes, input.ceiling);
        const std::uint64_t size = input.bytes.size();
        // For the 17-byte case the hints are 17, 1, 5 and 170, so both too small and too large
        // values are tried.
        for (std::uint64_t hint : {size, std::uint64_t{1}, size / 3, size * 10}) {
            const std::optional<Bytes> streamed = Streamed(input.bytes, 4096, input.ceiling, hint);
            EXPECT_EQ(streamed.has_value(), expected.has_value()) << input.name << " with the hint " << hint;
            if (streamed && expected) {
                EXPECT_TRUE(*streamed == *expected) << input.name << " with the hint " << hint;
            }
        }
    }
}

TEST(GunzipStream, StopsTakingBytesOnceTheyCannotBeAMember) {
    GunzipStream stream;
    stream.Write(Bytes(64, 'x'));
    EXPECT_FALSE(stream.Sound());
    // A whole valid member after the bad bytes must not start the stream afresh.
    stream.Write(test::Gzip(Text(1000)));
    EXPECT_FALSE(stream.Finish());
    EXPECT_TRUE(stream.Output().empty());
}

TEST(GunzipStream, AMemberThatWouldPassTheCeilingStopsThereInBoundedMemory) {
    const Bytes bomb = test::GzipOfZeros(std::uint64_t{64} << 20);
    GunzipStream stream(1 << 20);
    for (std::size_t at = 0; at < bomb.size(); at += 65536)
        stream.Write(ByteView(bomb).subspan(at, std::min<std::size_t>(65536, bomb.size() - at)));
    EXPECT_FALSE(stream.Finish());
    // Output unpacked before the stop may remain, so the bound is the ceiling and not zero.
    EXPECT_LE(stream.Output().size(), std::size_t{1} << 20);
}

// Unpacks `packed` knowing its unpacked length, as a file whose trailer was read is.
Bytes UnpackKnowingItsLength(const Bytes& packed, std::size_t length) {
    GunzipStream stream;
    stream.ExpectOutput(length);
    stream.Write(packed);
    // A non-fatal check, since gtest's fatal ones cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(stream.Finish());
    return stream.TakeOutput();
}

TEST(GunzipStream, WritesALargeMemberIntoABufferKeptForReuseOfAboutItsSize) {
    // Kept buffers outlive the streams, so any left by an earlier test are dropped first.
    ReleaseKeptOutputBuffers();
    const Bytes first = test::RandomBytes(3 << 20, 41), second = test::RandomBytes(3 << 20, 42);
    Bytes kept = UnpackKnowingItsLength(GzipMember(first), first.size());
    ASSERT_EQ(kept, first);
    // Read while `kept` still owns the buffer, since handing it over empties the variable. The
    // same address later proves the reuse.
    const std::uint8_t* const buffer = kept.data();
    ASSERT_TRUE(KeepOutputBufferForReuse(kept));
    EXPECT_TRUE(kept.empty());
    // A small member does not take it; one of its size does, and gets exactly its bytes.
    const Bytes small = test::RandomBytes(2000, 43);
    EXPECT_EQ(UnpackKnowingItsLength(GzipMember(small), small.size()), small);
    const Bytes reused = UnpackKnowingItsLength(GzipMember(second), second.size());
    EXPECT_EQ(reused, second);
    EXPECT_EQ(reused.data(), buffer);
    // Kept within a bound, and not at all once released.
    Bytes a(3 << 20), b(3 << 20), c(3 << 20);
    EXPECT_TRUE(KeepOutputBufferForReuse(a));
    EXPECT_TRUE(KeepOutputBufferForReuse(b));
    // Two buffers of 3 MiB fill the bound, so the third is refused and stays with its caller at
    // full size.
    EXPECT_FALSE(KeepOutputBufferForReuse(c));
    EXPECT_EQ(c.size(), std::size_t{3} << 20);
    ReleaseKeptOutputBuffers();
    EXPECT_TRUE(KeepOutputBufferForReuse(c));
    ReleaseKeptOutputBuffers();
}

}  // namespace
}  // namespace bs
