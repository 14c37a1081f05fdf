// The rule that decides which data-folder copy of a hot-update file stands in for a
// download, as a table: every row a way a copy can be trusted or not.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fetch/cached_copy.h"

namespace bs {
namespace {

// One row of the table: the facts about a copy, then the expected answer of each step. The steps
// build on each other: a copy is read only if trusted, and used only if read and verified.
struct TrustCase {
    const char* name;
    // nullopt means that no version is known, which must stay distinct from an empty `stored`.
    std::optional<std::string> wanted;
    std::string stored;
    bool folderExists;
    bool fileExists;
    std::optional<std::string> digest;  // nullopt: the copy could not be read or unpacked
    std::optional<std::string> expected;
    bool trusted;
    bool read;
    bool used;
};

const std::string kGood = "0123456789abcdef0123456789abcdef";
const std::string kOther = "fedcba9876543210fedcba9876543210";

class CachedCopyRule : public ::testing::TestWithParam<TrustCase> {};

TEST_P(CachedCopyRule, DecidesAsTheTableSays) {
    const TrustCase& c = GetParam();
    const bool trusted = CacheTrusted(c.wanted, c.stored);
    EXPECT_EQ(trusted, c.trusted);
    // Takes the computed answer of the first step, so a wrong trust decision shows in the later
    // checks too.
    const bool read = ReadsCachedCopy(trusted, c.folderExists, c.fileExists);
    EXPECT_EQ(read, c.read);
    // Verification alone is not enough: in the "FileGone" row the digests are equal, yet the copy
    // must not be used because it was never read.
    EXPECT_EQ(read && CachedCopyVerified(c.digest, c.expected), c.used);
}

// Only the first row ends in a used copy; the others each stop at one of the three steps. The last
// argument turns the row name into part of the test name, so names must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, CachedCopyRule,
    ::testing::Values(
        TrustCase{"SameVersionGoodCopy", "1.1", "1.1", true, true, kGood, kGood, true, true, true},
        TrustCase{"OtherVersionStored", "1.2", "1.1", true, true, kGood, kGood, false, false, false},
        TrustCase{"NothingStored", "1.1", "", true, true, kGood, kGood, false, false, false},
        TrustCase{"AbsentVersionNeverMatchesAnEmptyStore", std::nullopt, "", true, true, kGood, kGood, false, false,
                  false},
        TrustCase{"VersionsCompareCaseSensitively", "1.1-RC", "1.1-rc", true, true, kGood, kGood, false, false, false},
        TrustCase{"NoDataFolder", "1.1", "1.1", false, false, kGood, kGood, true, false, false},
        TrustCase{"FileGone", "1.1", "1.1", true, false, kGood, kGood, true, false, false},
        TrustCase{"UnreadableOrNotUnpacking", "1.1", "1.1", true, true, std::nullopt, kGood, true, true, false},
        TrustCase{"DigestDiffers", "1.1", "1.1", true, true, kOther, kGood, true, true, false},
        TrustCase{"DigestDiffersOnlyInCase", "1.1", "1.1", true, true, "0123456789ABCDEF0123456789ABCDEF", kGood,
                  true, true, false},
        TrustCase{"NoExpectedDigest", "1.1", "1.1", true, true, kGood, std::nullopt, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bs
