#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <random>
#include <string>

#include "platform/error.h"
#include "platform/gzip.h"
#include "tests/support/gzip/gzip_writer.h"
#include "tests/support/bytes/random_bytes.h"

namespace bs {
namespace {

Bytes RandomText(std::size_t size, unsigned seed) {
    // Words from a small vocabulary compress like real files do, neither trivially nor not at all.
    static const char* const words[] = {"Load", "Assembly", "bytes", " ", "\n", "version", "_", "0123", "Hot", "fix"};
    std::mt19937 random(seed);
    Bytes text;
    text.reserve(size);
    while (text.size() < size) {
        const char* word = words[random() % std::size(words)];
        for (; *word && text.size() < size; ++word) text.push_back(static_cast<std::uint8_t>(*word));
    }
    return text;
}

std::string RaisedText(ByteView input) {
    try {
        GunzipMember(input);
    } catch (const Error& error) {
        return error.what();
    }
    return "nothing raised";
}

struct RoundTripCase {
    const char* name;
    Bytes content;
    int level;
};

TEST(GunzipMember, UnpacksWhatZlibPacked) {
    const RoundTripCase cases[] = {
        {"empty", {}, Z_DEFAULT_COMPRESSION},
        {"one byte", {0x42}, Z_DEFAULT_COMPRESSION},
        {"text", RandomText(1 << 20, 1), Z_BEST_COMPRESSION},
        {"incompressible", test::RandomBytes(300000, 2), Z_DEFAULT_COMPRESSION},
        {"stored", RandomText(70000, 3), Z_NO_COMPRESSION},
        // Close to deflate's best ratio: the size limit taken from the packed length must
        // still leave room for it.
        {"zeros", Bytes(8 << 20, 0), Z_BEST_COMPRESSION},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GunzipMember(test::Gzip(c.content, c.level)), c.content) << c.name;
    }
}

TEST(GunzipMember, AcceptsAHeaderWithAStoredFileName) {
    const Bytes content = RandomText(5000, 4);
    EXPECT_EQ(GunzipMember(test::Gzip(content, Z_DEFAULT_COMPRESSION, "Game.dll.bytes")), content);
}

class DamagedMember : public ::testing::Test {
protected:
    const Bytes content = RandomText(200000, 5);
    Bytes member = test::Gzip(content);
};

TEST_F(DamagedMember, InputsTooShortOrOfAnotherKindAreRefused) {
    EXPECT_NE(RaisedText(Bytes{0x1f, 0x8b, 0x08}).find("too short"), std::string::npos);
    EXPECT_NE(RaisedText(Bytes(member.begin(), member.begin() + 17)).find("too short"), std::string::npos);
    EXPECT_NE(RaisedText(Bytes(100, 'x')).find("not a gzip member"), std::string::npos);

    // A zlib stream is deflate data too, but without the gzip wrapping.
    Bytes zlibStream(compressBound(content.size()));
    uLongf zlibSize = zlibStream.size();
    ASSERT_EQ(compress(zlibStream.data(), &zlibSize, content.data(), content.size()), Z_OK);
    zlibStream.resize(zlibSize);
    EXPECT_NE(RaisedText(zlibStream).find("not a gzip member"), std::string::npos);
}

TEST_F(DamagedMember, NegativeTrailerLengthIsRefused) {
    test::SetTrailerLength(member, 0x80000000u);
    EXPECT_NE(RaisedText(member).find("negative"), std::string::npos) << RaisedText(member);
}

TEST_F(DamagedMember, TrailerLengthThatLiesEitherWayIsRefused) {
    for (std::int64_t lie : {-1, +1, -100000, +100000}) {
        Bytes lying = member;
        test::SetTrailerLength(lying, static_cast<std::uint32_t>(static_cast<std::int64_t>(content.size()) + lie));
        EXPECT_NE(RaisedText(lying), "nothing raised") << "a trailer off by " << lie << " was believed";
    }
    test::SetTrailerLength(member, static_cast<std::uint32_t>(content.size() - 1));
    EXPECT_NE(RaisedText(member).find("more than"), std::string::npos) << RaisedText(member);
}

TEST_F(DamagedMember, CrcMismatchIsRefused) {
    member[member.size() - 8] ^= 0x01;
    EXPECT_NE(RaisedText(member), "nothing raised");
}

TEST_F(DamagedMember, DamagedOrCutShortDataIsRefused) {
    Bytes flipped = member;
    for (std::size_t i = 20; i < 40; ++i) flipped[i] ^= 0x5a;
    EXPECT_NE(RaisedText(flipped), "nothing raised");

    // Cut in the middle, with a believable length put at the new end.
    Bytes cut(member.begin(), member.begin() + member.size() / 2);
    test::SetTrailerLength(cut, static_cast<std::uint32_t>(content.size()));
    EXPECT_NE(RaisedText(cut), "nothing raised");
}

TEST_F(DamagedMember, DataAfterTheMemberIsRefused) {
    // The appended bytes repeat the true length, so only the leftover input gives it away.
    Bytes padded = member;
    padded.insert(padded.end(), member.end() - 4, member.end());
    EXPECT_NE(RaisedText(padded).find("follow the gzip member"), std::string::npos) << RaisedText(padded);
}

std::size_t VirtualMemorySizeBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// The trailer is outside input, so it must not decide how much memory is taken: a small
// file claiming 2 GiB is unpacked under an address-space limit far below that, and must
// fail as damaged input rather than as an allocation failure.
TEST(GunzipMember, SmallInputClaimingTwoGibibytesAllocatesNothingNearThat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
    Bytes member;
    for (std::size_t size = 60; member.size() != 100; ++size) member = test::Gzip(test::RandomBytes(size, 6), Z_NO_COMPRESSION);
    test::SetTrailerLength(member, 0x7fffffffu);

    const std::size_t limit = VirtualMemorySizeBytes() + (256u << 20);
    ASSERT_GT(limit, 256u << 20);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit addressSpace{limit, limit};
        if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) ::_exit(3);
        try {
            GunzipMember(member);
        } catch (const Error&) {
            ::_exit(0);
        } catch (const std::bad_alloc&) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the claimed length was allocated";
    EXPECT_NE(WEXITSTATUS(status), 1) << "the lying trailer was believed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace bs

namespace bs {
namespace {

std::size_t ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

struct CeilingCase {
    const char* name;
    std::size_t contentBytes;
    std::size_t ceiling;
    bool unpacks;
};

class UnpackingCeiling : public ::testing::TestWithParam<CeilingCase> {};

TEST_P(UnpackingCeiling, AMemberPastTheCeilingIsRefused) {
    const CeilingCase& c = GetParam();
    const Bytes member = test::GzipOfZeros(c.contentBytes);
    if (c.unpacks) {
        EXPECT_EQ(GunzipMember(member, c.ceiling).size(), c.contentBytes);
    } else {
        try {
            GunzipMember(member, c.ceiling);
            ADD_FAILURE() << "nothing raised";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("ceiling"), std::string::npos) << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnpackingCeiling,
                         ::testing::Values(CeilingCase{"Under", 1000, 1001, true},
                                           CeilingCase{"Exactly", 1000, 1000, true},
                                           CeilingCase{"OnePast", 1001, 1000, false},
                                           CeilingCase{"Empty", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A member of about 1 MiB that inflates to 1 GiB, under a 64 MiB ceiling: refused, and
// the unpacking's peak memory (measured in a child, against what it started with) stays
// far below the ceiling, because nothing is inflated at all.
TEST(GunzipMember, ABombStopsAtTheCeilingInBoundedMemory) {
    const Bytes member = test::GzipOfZeros(std::size_t{1} << 30);
    ASSERT_LT(member.size(), std::size_t{2} << 20);
    const std::size_t before = ResidentKilobytes();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            GunzipMember(member, std::size_t{64} << 20);
        } catch (const Error&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the bomb was unpacked";
    EXPECT_LT(static_cast<std::size_t>(usage.ru_maxrss), before + 16 * 1024) << "peak KiB; at the start " << before;
}

}  // namespace
}  // namespace bs
