// Publishing a signed release: what the index lists, that it is deterministic, that the
// package gets the public key, and the stamps and keys that are refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "platform/signature.h"
#include "player/publish/publish.h"
#include "player/publish/publish_error.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

using publish::Publish;
using publish::PublishError;
using publish::PublishOptions;

// Each test signs with a key pair of its own. The keys lie in a separate folder, outside the
// published trees. As with the unsigned tests, settings take effect once source.Save() has written
// them.
class SignedPublishTest : public ::testing::Test {
protected:
    // Fixes sequence and time, so that the tests do not depend on the clock or on what a folder
    // already holds; tests about the defaults erase both.
    void SetUp() override {
        WriteText(keys.Path() / "private.pem", keyPair.privatePem);
        source.settings["sequence"] = 7;
        source.settings["published"] = "2024-05-01T12:00:00Z";
    }
    // The site's name can be chosen so that one test can publish into two trees. The package
    // folder is the same for both.
    PublishOptions Options(const std::string& site = "site") const {
        PublishOptions options;
        options.sourceFolder = source.Path().string();
        options.outputFolder = (out.Path() / site).string();
        options.packageFolder = (out.Path() / "package").string();
        options.cdn = "http://cdn.test/";
        options.signingKey = (keys.Path() / "private.pem").string();
        return options;
    }
    // Saves first, so that changes to the settings reach the publication.
    void PublishSigned(const PublishOptions& options) {
        source.Save();
        Publish(options);
    }
    std::filesystem::path Site(const std::string& site = "site") const { return out.Path() / site; }

    SigningKeyPair keyPair = GenerateSigningKey();
    ExampleSource source;
    TempDir keys;
    TempDir out;
};

// Checks the index in both directions: every served file is listed with its size and digest, and
// nothing else is.
TEST_F(SignedPublishTest, TheIndexListsEveryServedFileAndCarriesTheKeysSignature) {
    PublishSigned(Options());
    const Bytes indexBytes = ReadBytes(Site() / "GameConf/release_1.0.0.json");
    const Bytes signature = ReadBytes(Site() / "GameConf/release_1.0.0.json.sig");
    // The signature is checked against the bytes as stored. Parsing the JSON and writing it out
    // again could change spacing and so break the match.
    EXPECT_TRUE(SignatureValid(keyPair.publicPem, indexBytes, signature));
    const auto index = nlohmann::json::parse(indexBytes);
    EXPECT_EQ(index["appVersion"], "1.0.0");
    EXPECT_EQ(index["version"], "1.0.1");
    EXPECT_EQ(index["sequence"], 7);
    EXPECT_EQ(index["published"], "2024-05-01T12:00:00Z");

    // Every file of the tree but the index and its signature, as stored there.
    std::size_t listed = 0;
    for (const auto& [path, bytes] : TreeOf(Site())) {
        // The prefix covers the index and its .sig file. An index cannot list its own digest,
        // since writing it in would change it.
        if (path.rfind("GameConf/release_", 0) == 0) continue;
        ASSERT_TRUE(index["files"].contains(path)) << path;
        EXPECT_EQ(index["files"][path]["size"], bytes.size()) << path;
        EXPECT_EQ(index["files"][path]["sha256"], Sha256Hex(bytes)) << path;
        ++listed;
    }
    // Every file found was seen to be in the index, so equal counts mean that it has no entries
    // for files that do not exist.
    EXPECT_EQ(index["files"].size(), listed);
    EXPECT_TRUE(index["files"].contains("StreamingAssets/AssetBundles/base.bundle"));
    EXPECT_TRUE(index["files"].contains("StreamingAssets/game_logo.png"));

    EXPECT_EQ(ReadText(out.Path() / "package/Android/release_key.pem"), keyPair.publicPem);
}

TEST_F(SignedPublishTest, TheSameInputAndKeyGiveTheSameIndexAndSignature) {
    // Two separate folders are needed, because publishing sequence 7 a second time into the same
    // tree would be refused as not higher.
    PublishSigned(Options("first"));
    PublishSigned(Options("second"));
    EXPECT_EQ(TreeOf(Site("first")), TreeOf(Site("second")));
}

TEST_F(SignedPublishTest, TheCommandLineStampReplacesThePublishFiles) {
    PublishOptions options = Options();
    // SetUp puts 7 into the publish file, so reading 12 from the index shows which of the two
    // wins.
    options.sequence = 12;
    options.published = "2025-01-02T03:04:05Z";
    PublishSigned(options);
    const auto index = nlohmann::json::parse(ReadText(Site() / "GameConf/release_1.0.0.json"));
    EXPECT_EQ(index["sequence"], 12);
    EXPECT_EQ(index["published"], "2025-01-02T03:04:05Z");
}

TEST_F(SignedPublishTest, AnUnsignedPublicationWritesNeitherIndexNorKey) {
    PublishOptions options = Options();
    // An empty key path is what makes a publication unsigned; the stamps in the settings may stay.
    options.signingKey.clear();
    PublishSigned(options);
    EXPECT_FALSE(std::filesystem::exists(Site() / "GameConf/release_1.0.0.json"));
    EXPECT_FALSE(std::filesystem::exists(out.Path() / "package/Android/release_key.pem"));
}

// The stamps are JSON values rather than typed fields, so that a row can hold a value of the wrong
// type, such as the text "7".
struct RefusedStamp {
    const char* name;
    nlohmann::json sequence;
    nlohmann::json published;
    const char* messagePart;
};

class SignedPublishRefuses : public SignedPublishTest, public ::testing::WithParamInterface<RefusedStamp> {};

TEST_P(SignedPublishRefuses, WithAClearMessageAndNothingWritten) {
    const RefusedStamp& c = GetParam();
    source.settings["sequence"] = c.sequence;
    source.settings["published"] = c.published;
    source.Save();
    try {
        Publish(Options());
        FAIL() << "published";
    } catch (const PublishError& e) {
        EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
    // The site folder itself must not exist, which is stricter than finding no files in it.
    EXPECT_FALSE(std::filesystem::exists(Site()));
}

// Each row breaks one stamp and keeps the other valid. The first time lacks the T, the seconds and
// the closing Z.
INSTANTIATE_TEST_SUITE_P(
    Rows, SignedPublishRefuses,
    ::testing::Values(RefusedStamp{"ALocalTime", 7, "2024-05-01 12:00", "YYYY-MM-DDTHH:MM:SSZ"},
                      RefusedStamp{"SequenceAsText", "7", "2024-05-01T12:00:00Z", "\"sequence\" must be an integer"}),
    [](const auto& info) { return std::string(info.param.name); });

// A publication into a tree numbers itself after the tree's index and refuses a number
// that is not higher, which every device that took the tree's would refuse.
TEST_F(SignedPublishTest, WithoutASequenceThePublicationTakesTheNextAndRefusesOneNotHigher) {
    source.settings.erase("sequence");
    source.settings.erase("published");
    // With no time in the settings, this variable supplies it: 1700000000 seconds after the start
    // of 1970 is 2023-11-14T22:13:20Z.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    PublishSigned(Options());
    auto index = nlohmann::json::parse(ReadText(Site() / "GameConf/release_1.0.0.json"));
    EXPECT_EQ(index["sequence"], 1);
    EXPECT_EQ(index["published"], "2023-11-14T22:13:20Z");
    // Removed so that the second publication has to find its time elsewhere, and so that later
    // tests in this process do not inherit it.
    unsetenv("SOURCE_DATE_EPOCH");
    PublishSigned(Options());
    index = nlohmann::json::parse(ReadText(Site() / "GameConf/release_1.0.0.json"));
    // The tree's index holds 1, so the next publication takes 1 + 1 = 2.
    EXPECT_EQ(index["sequence"], 2);
    EXPECT_NE(index["published"], "2023-11-14T22:13:20Z");

    // Tries the equal number as well as a lower one, since the rule is strictly higher.
    for (const std::int64_t notHigher : {std::int64_t{2}, std::int64_t{1}}) {
        PublishOptions options = Options();
        options.sequence = notHigher;
        try {
            Publish(options);
            FAIL() << "published sequence " << notHigher;
        } catch (const PublishError& e) {
            EXPECT_NE(std::string(e.what()).find("is not higher than the tree's current sequence 2"), std::string::npos)
                << e.what();
        }
    }
    // Still 2 after both refusals, so neither attempt replaced the index.
    EXPECT_EQ(nlohmann::json::parse(ReadText(Site() / "GameConf/release_1.0.0.json"))["sequence"], 2);
}

TEST_F(SignedPublishTest, APublicKeyInPlaceOfThePrivateOneIsRefused) {
    // Replaces the file from SetUp with well-formed PEM text of the wrong kind, so the refusal is
    // about the kind of key and not about a missing file.
    WriteText(keys.Path() / "private.pem", keyPair.publicPem);
    source.Save();
    EXPECT_THROW(Publish(Options()), PublishError);
    EXPECT_FALSE(std::filesystem::exists(Site()));
}

}  // namespace
}  // namespace bs::test
