// The two release rules as tables: which index a device accepts, and which bytes match it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fetch/release_index.h"
#include "platform/digest.h"
#include "platform/signature.h"

namespace bs {
namespace {

// Checks CheckIndexedFile and AcceptReleaseIndex row by row, then the cases that need more setup,
// and last how a stored sequence is parsed. Rows compare the verdict and also look for a fragment
// of its reason, so a refusal for another cause fails the test. Signatures are made while the
// tests run, over the exact bytes handed to the rule, with key pairs generated in the process.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---- CheckIndexedFile ----

struct FileCase {
    const char* name;
    const char* entry;
    std::string bytes;
    bool accepted;
    // An empty fragment is found in any string, so accepting rows leave the reason unchecked.
    const char* reasonPart;
};

class IndexedFileRule : public ::testing::TestWithParam<FileCase> {
protected:
    // Each odd entry has one thing wrong: no-digest has the right size for "hello", and no-size
    // has the right digest but a size no byte count can equal. The empty entry shows that a size
    // of 0 is a real size, not an absent one.
    static ReleaseIndex Index() {
        ReleaseIndex index;
        index.files["HotUpdate/a.bytes"] = {5, Sha256Hex(Text("hello"))};
        index.files["HotUpdate/no-digest.bytes"] = {5, std::nullopt};
        index.files["HotUpdate/no-size.bytes"] = {-1, Sha256Hex(Text("hello"))};
        index.files["HotUpdate/empty.bytes"] = {0, Sha256Hex(Text(""))};
        return index;
    }
};

TEST_P(IndexedFileRule, AcceptsOnlyTheBytesTheIndexNames) {
    const FileCase& c = GetParam();
    const ReleaseIndex index = Index();
    const IndexVerdict verdict = CheckIndexedFile(&index, c.entry, Text(c.bytes));
    EXPECT_EQ(verdict.accepted, c.accepted) << verdict.reason;
    EXPECT_NE(verdict.reason.find(c.reasonPart), std::string::npos) << verdict.reason;
}

// "hellp" keeps the length of 5, so only the digest can catch it. "hell" fails both checks and
// must be reported by its size, 4 against 5, which is the more telling reason.
INSTANTIATE_TEST_SUITE_P(
    Rows, IndexedFileRule,
    ::testing::Values(FileCase{"TheListedBytes", "HotUpdate/a.bytes", "hello", true, ""},
                      FileCase{"AnEmptyFileListedEmpty", "HotUpdate/empty.bytes", "", true, ""},
                      FileCase{"OneByteChanged", "HotUpdate/a.bytes", "hellp", false, "SHA-256"},
                      FileCase{"CutShort", "HotUpdate/a.bytes", "hell", false, "size 4, the release index says 5"},
                      FileCase{"Padded", "HotUpdate/a.bytes", "hello!", false, "size 6"},
                      FileCase{"NotListed", "HotUpdate/b.bytes", "hello", false, "not in the release index"},
                      FileCase{"EntriesAreCaseSensitive", "hotupdate/a.bytes", "hello", false, "not in the"},
                      FileCase{"ListedWithoutDigest", "HotUpdate/no-digest.bytes", "hello", false, "says nothing"},
                      FileCase{"ListedWithoutSize", "HotUpdate/no-size.bytes", "hello", false, "says -1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The table's suite runs as Rows/IndexedFileRule, so this plain test can share the name without
// mixing fixtures.
TEST(IndexedFileRule, WithoutAnIndexEverythingPassesAsInAnUnsignedBoot) {
    EXPECT_TRUE(CheckIndexedFile(nullptr, "anything", Text("at all")).accepted);
}

// ---- AcceptReleaseIndex ----

struct IndexCase {
    const char* name;
    std::string text;
    // Nobody leaves the signature empty; AnotherKey gives a well-formed one that the release key
    // does not verify.
    enum Signer { TheKey, AnotherKey, Nobody } signer;
    // Without a value, the device has accepted no index yet and there is nothing to be older than.
    std::optional<std::int64_t> highestAccepted;
    bool accepted;
    const char* reasonPart;
};

// Made at the first call and then shared, so that signing and checking use the same pair; a fresh
// pair per call would make every signature fail.
const SigningKeyPair& TheKeys() {
    static const SigningKeyPair keys = GenerateSigningKey();
    return keys;
}

// Writes the sequence as a bare JSON number. The file's sha256 is just "x", because accepting an
// index does not check the form of its digests.
std::string IndexText(const std::string& appVersion, std::int64_t sequence) {
    return "{\"appVersion\": \"" + appVersion + "\", \"version\": \"1.0.1\", \"sequence\": " + std::to_string(sequence) +
           ", \"published\": \"2024-05-01T12:00:00Z\", \"files\": {\"HotUpdate/a.bytes\": {\"size\": 5, \"sha256\": \"x\"}}}";
}

class ReleaseIndexAcceptance : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ReleaseIndexAcceptance, TakesOnlyASignedCurrentIndexOfThisVersion) {
    const IndexCase& c = GetParam();
    const Bytes bytes = Text(c.text);
    Bytes signature;
    if (c.signer == IndexCase::TheKey) signature = Sign(TheKeys().privatePem, bytes);
    if (c.signer == IndexCase::AnotherKey) signature = Sign(GenerateSigningKey().privatePem, bytes);
    const IndexAcceptance result = AcceptReleaseIndex(bytes, signature, TheKeys().publicPem, "1.0.0", c.highestAccepted);
    EXPECT_EQ(result.index.has_value(), c.accepted) << result.reason;
    EXPECT_NE(result.reason.find(c.reasonPart), std::string::npos) << result.reason;
    // Accepting rows must therefore list HotUpdate/a.bytes, as IndexText does; at() throws if it
    // is absent.
    if (result.index) {
        EXPECT_EQ(result.index->files.at("HotUpdate/a.bytes").size, 5);
    }
}

// With 3 as the highest accepted, sequence 3 passes and 2 is refused, so a device can take its
// current release again. 9000000000 does not fit in 32 bits and must not wrap to a smaller number.
// The rows for a wrong version, a missing sequence or a bad shape are signed with the right key,
// so the signature cannot be what refuses them.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReleaseIndexAcceptance,
    ::testing::Values(
        IndexCase{"FirstOnThisDevice", IndexText("1.0.0", 3), IndexCase::TheKey, std::nullopt, true, ""},
        IndexCase{"TheSameReleaseAgain", IndexText("1.0.0", 3), IndexCase::TheKey, 3, true, ""},
        IndexCase{"ANewerRelease", IndexText("1.0.0", 9000000000), IndexCase::TheKey, 3, true, ""},
        IndexCase{"AnOlderReleaseReplayed", IndexText("1.0.0", 2), IndexCase::TheKey, 3, false, "an older release replayed"},
        IndexCase{"NoSignature", IndexText("1.0.0", 3), IndexCase::Nobody, std::nullopt, false, "not the release key's"},
        IndexCase{"AnotherKeysSignature", IndexText("1.0.0", 3), IndexCase::AnotherKey, std::nullopt, false,
                  "not the release key's"},
        IndexCase{"AnotherApplicationVersion", IndexText("1.0.2", 3), IndexCase::TheKey, std::nullopt, false,
                  "application version \"1.0.2\", not of 1.0.0"},
        IndexCase{"NoSequence", "{\"appVersion\": \"1.0.0\", \"files\": {}}", IndexCase::TheKey, std::nullopt, false,
                  "no sequence"},
        IndexCase{"SignedButNotAnIndex", "[1, 2]", IndexCase::TheKey, std::nullopt, false, "not a JSON object"},
        IndexCase{"AFileEntryThatIsNoObject", "{\"appVersion\": \"1.0.0\", \"sequence\": 1, \"files\": {\"a\": 5}}",
                  IndexCase::TheKey, std::nullopt, false, "member 'a' is"}),
    [](const auto& info) { return std::string(info.param.name); });

// The boot that returns to the last good release names that index by its SHA-256: that
// exact index, and no other, may be older than what the device accepted since.
TEST(ReleaseIndexAcceptance, OnlyTheNamedRollbackTargetMayBeOlder) {
    const Bytes lastGood = Text(IndexText("1.0.0", 2));
    // One trailing space leaves the JSON and its sequence of 2 unchanged but gives another
    // SHA-256, which shows that the exemption goes by the exact bytes.
    const Bytes other = Text(IndexText("1.0.0", 2) + " ");
    const std::string target = Sha256Hex(lastGood);
    // Sequence 2 is below the accepted 3 and passes only because the hash of these bytes equals
    // the target.
    const IndexAcceptance taken =
        AcceptReleaseIndex(lastGood, Sign(TheKeys().privatePem, lastGood), TheKeys().publicPem, "1.0.0", 3, target);
    EXPECT_TRUE(taken.index) << taken.reason;
    const IndexAcceptance refused =
        AcceptReleaseIndex(other, Sign(TheKeys().privatePem, other), TheKeys().publicPem, "1.0.0", 3, target);
    EXPECT_FALSE(refused.index);
    EXPECT_NE(refused.reason.find("an older release replayed"), std::string::npos) << refused.reason;
    // The target's bytes with a signature that is not the key's: refused all the same.
    const IndexAcceptance unsigned_ =
        AcceptReleaseIndex(lastGood, Sign(GenerateSigningKey().privatePem, lastGood), TheKeys().publicPem, "1.0.0", 3, target);
    EXPECT_FALSE(unsigned_.index);
}

// The index is genuine and no sequence was accepted before, so the unusable key is the only
// possible cause. The reason must name the key, not a signature mismatch.
TEST(ReleaseIndexAcceptance, ABrokenPackageKeyRefusesInsteadOfTurningSigningOff) {
    const Bytes bytes = Text(IndexText("1.0.0", 3));
    const IndexAcceptance result =
        AcceptReleaseIndex(bytes, Sign(TheKeys().privatePem, bytes), "garbage", "1.0.0", std::nullopt);
    EXPECT_FALSE(result.index);
    EXPECT_NE(result.reason.find("release key cannot be used"), std::string::npos) << result.reason;
}

// The whole text must be digits: "17x" is not cut down to 17, and a sign makes the value none.
TEST(ReleaseSequence, StoredValuesReadAsNumbersOrNone) {
    EXPECT_EQ(ParseSequence(""), std::nullopt);
    EXPECT_EQ(ParseSequence("17"), 17);
    EXPECT_EQ(ParseSequence("17x"), std::nullopt);
    EXPECT_EQ(ParseSequence("-1"), std::nullopt);
}

}  // namespace
}  // namespace bs
