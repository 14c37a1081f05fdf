// The data-folder copies a warm boot guesses before the manifest names them, against
// real folders: once the configuration is in, the metadata stage's newest copies under
// its version are read ahead, silently, and the stage at its turn still reads and
// checks the copies the manifest names.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "boot/boot_context.h"
#include "boot/likely_copies.h"
#include "fetch/requests_ahead.h"
#include "tests/boot/hot_update_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kMeta = "System.dll";

class LikelyCopiesTest : public HotUpdateFixture {
protected:
    // The web stage's image at 1.1, trusted in the data folder, which also holds an
    // older copy of it and a copy of another version.
    void Configure() {
        L().hotUpdateData.version = "1.1";
        L().hotUpdateData.aotWebDlls = Strings{kMeta};
        settings->SetString("aotversion", "1.1");
        current = VersionedFileName("1.1", kMeta, Md5Hex(MetaImage(kMeta)));
        older = VersionedFileName("1.1", kMeta, Md5Hex(MetaImage(kMeta, "old")));
        otherVersion = VersionedFileName("1.0", kMeta, Md5Hex(MetaImage(kMeta, "1.0")));
        PutCache(current, MetaImage(kMeta));
        PutCache(older, MetaImage(kMeta, "old"));
        PutCache(otherVersion, MetaImage(kMeta, "1.0"));
        const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(dataFolder.Path() / older, anHourAgo);
        std::filesystem::last_write_time(dataFolder.Path() / otherVersion, anHourAgo);
    }
    bool ReadAhead(const std::string& fileName) {
        return L().Boot().fetches.ReadsCachedCopyAhead((dataFolder.Path() / fileName).string());
    }

    std::string current, older, otherVersion;
};

TEST_F(LikelyCopiesTest, TheNewestCopyOfTheConfiguredVersionIsReadAheadAndTheStageStillChecksItsOwn) {
    Configure();
    ReadLikelyMetadataAhead(L().Boot());
    Settle();
    EXPECT_TRUE(ReadAhead(current));
    EXPECT_FALSE(ReadAhead(older));
    EXPECT_FALSE(ReadAhead(otherVersion));
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(log.Contains(current)) << "nothing is said of a read made ahead";

    L().md5[std::string(kMeta) + ".bytes"] = Md5Hex(MetaImage(kMeta));
    int done = 0;
    LoadMetadataForAOTAssembliesFromWeb(L().Boot(), [&] { ++done; });
    Settle();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Sources(), std::vector<Source>{Source::Cache});
    EXPECT_TRUE(runtime->HasMetadata(kMeta));
    EXPECT_FALSE(ReadAhead(current)) << "the stage took what was read ahead";
    EXPECT_TRUE(log.Errors().empty());
}

// A guess that the manifest proves wrong is only worker time: the stage reads, checks
// and hands over the copy the manifest names.
TEST_F(LikelyCopiesTest, AWrongGuessLeavesTheStageToTheManifestsCopy) {
    Configure();
    // The newest copy is the older digest's now.
    std::filesystem::last_write_time(dataFolder.Path() / current,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    std::filesystem::last_write_time(dataFolder.Path() / older, std::filesystem::file_time_type::clock::now());
    ReadLikelyMetadataAhead(L().Boot());
    Settle();
    EXPECT_TRUE(ReadAhead(older));

    L().md5[std::string(kMeta) + ".bytes"] = Md5Hex(MetaImage(kMeta));
    int done = 0;
    LoadMetadataForAOTAssembliesFromWeb(L().Boot(), [&] { ++done; });
    Settle();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Sources(), std::vector<Source>{Source::Cache});
    EXPECT_TRUE(log.Contains(current));
    EXPECT_FALSE(log.Contains(older));
    EXPECT_TRUE(runtime->HasMetadata(kMeta));
    EXPECT_TRUE(log.Errors().empty());
}

// Nothing is guessed where the stage would not read the data folder.
struct NoGuessCase {
    const char* label;
    const char* storedAotVersion;
    const char* version;
    bool requestsAhead;
};
void PrintTo(const NoGuessCase& c, std::ostream* os) { *os << c.label; }

class NoGuessTest : public LikelyCopiesTest, public ::testing::WithParamInterface<NoGuessCase> {
protected:
    ~NoGuessTest() override { RequestsAhead::enabled = true; }
};

TEST_P(NoGuessTest, ReadsNothingAhead) {
    Configure();
    settings->SetString("aotversion", GetParam().storedAotVersion);
    L().hotUpdateData.version = GetParam().version;
    RequestsAhead::enabled = GetParam().requestsAhead;
    ReadLikelyMetadataAhead(L().Boot());
    Settle();
    EXPECT_FALSE(ReadAhead(current));
    EXPECT_FALSE(ReadAhead(older));
    EXPECT_FALSE(ReadAhead(otherVersion));
}

INSTANTIATE_TEST_SUITE_P(Cases, NoGuessTest,
                         ::testing::Values(NoGuessCase{"CacheNotTrusted", "1.0", "1.1", true},
                                           NoGuessCase{"ThePackagesVersion", "1.0.0", "1.0.0", true},
                                           NoGuessCase{"RequestsAheadOff", "1.1", "1.1", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace bs::test
