/*
 * Packs generated contents with GzipMember and checks that GunzipMember restores them, that
 * packing twice gives the same bytes, and that the header holds no time, name or system. The two
 * parameterised tests share one list of contents, so a new entry there runs through both.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gzip.h"
#include "tests/support/bytes/random_bytes.h"

namespace bs {
namespace {

// Cycles through one line of 23 characters, so the result may end inside it: 100 bytes are four
// lines and 8 characters more.
Bytes Repeated(std::size_t size) {
    const std::string line = "return { Game = Game }\n";
    Bytes bytes;
    while (bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>(line[bytes.size() % line.size()]));
    return bytes;
}

struct PackCase {
    const char* name;
    Bytes content;
};

class GzipMemberRoundTrip : public ::testing::TestWithParam<PackCase> {};

// Incompressible input larger than the first output buffer makes the packer grow it.
INSTANTIATE_TEST_SUITE_P(Contents, GzipMemberRoundTrip,
                         ::testing::Values(PackCase{"Empty", {}}, PackCase{"OneByte", {0x2a}},
                                           PackCase{"Text", Repeated(10000)},
                                           PackCase{"NoiseLargerThanFirstBuffer", test::RandomBytes(300 * 1024, 7)},
                                           PackCase{"LargeText", Repeated(3 * 1024 * 1024)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(GzipMemberRoundTrip, UnpacksToTheInput) {
    const Bytes packed = GzipMember(GetParam().content);
    EXPECT_EQ(GunzipMember(packed), GetParam().content);
}

TEST_P(GzipMemberRoundTrip, SameInputGivesIdenticalBytes) {
    EXPECT_EQ(GzipMember(GetParam().content), GzipMember(GetParam().content));
}

TEST(GzipMember, HeaderCarriesNoTimeNameOrBuildSystem) {
    const Bytes packed = GzipMember(Repeated(100));
    ASSERT_GE(packed.size(), 10u);
    EXPECT_EQ(packed[0], 0x1f);
    EXPECT_EQ(packed[1], 0x8b);
    // Bit 0x08 of the flags byte announces a file name after the fixed ten header bytes.
    EXPECT_EQ(packed[3] & 0x08, 0) << "no stored file name";
    for (int i = 4; i < 8; ++i) EXPECT_EQ(packed[i], 0) << "modification time byte " << i;
    EXPECT_EQ(packed[9], 255) << "operating system: unknown";
}

TEST(GzipMember, TextShrinks) {
    const Bytes content = Repeated(100000);
    // The repeated line has to pack into fewer than 10000 bytes.
    EXPECT_LT(GzipMember(content).size(), content.size() / 10);
}

}  // namespace
}  // namespace bs
