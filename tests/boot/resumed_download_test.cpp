// A hot-update file whose download broke off is continued by the next load, checked
// whole, and fetched again whole when what was on disk had been damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/boot/hot_update_fixture.h"
#include "tests/support/gzip/gzip_writer.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kGameCode = "Game.dll";

// A chunk large enough that half of it is many network reads.
Bytes BigChunk() {
    std::string text = "local Game = {}\nfunction Game:Marker() return 'big' end\n";
    for (int i = 0; i < 20000; ++i) text += "-- padding line " + std::to_string(i) + "\n";
    return ToBytes(text + "return { Game = Game }\n");
}

class ResumedDownloadTest : public HotUpdateFixture {
protected:
    ResumedDownloadTest() {
        L().hotUpdateData.version = "1.1";
        L().hotUpdateData.hotfixDlls = Strings{kGameCode};
        L().md5[std::string(kGameCode) + ".bytes"] = Md5Hex(chunk);
        PutServer(fileName, chunk);
    }

    std::vector<std::int32_t> Load() {
        std::vector<std::int32_t> results;
        L().LoadAssemblyCSharps([&results](std::int32_t r) { results.push_back(r); });
        Settle();
        return results;
    }

    // The first load breaks off at half of the file and fails as it always did.
    void InterruptFirstLoad() {
        server.ResetMidBody("/HotUpdate/" + fileName);
        ASSERT_EQ(Load(), std::vector<std::int32_t>{1});
        server.ClearFaults();
        ASSERT_TRUE(std::filesystem::exists(partial));
        onDisk = std::filesystem::file_size(partial);
        ASSERT_GT(onDisk, 0u);
        log.Clear();
    }

    const Bytes chunk = BigChunk();
    const std::string fileName = VersionedFileName("1.1", kGameCode, Md5Hex(BigChunk()));
    const std::filesystem::path partial = dataFolder.Path() / (fileName + ".part");
    std::uintmax_t onDisk = 0;
};

TEST_F(ResumedDownloadTest, TheNextLoadAsksForTheRestAndLoadsTheWholeFile) {
    InterruptFirstLoad();
    EXPECT_EQ(Load(), std::vector<std::int32_t>{0});
    EXPECT_EQ(server.RangeLog().back(), "bytes=" + std::to_string(onDisk) + "-");
    EXPECT_TRUE(log.Contains("resumed at " + std::to_string(onDisk) + " of " + std::to_string(chunk.size()) +
                             " bytes"));
    EXPECT_TRUE(log.Contains("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionGame.dll.bytes"));
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(CachedCopy(fileName), chunk);
    EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST_F(ResumedDownloadTest, APackedFileUnpacksAcrossTheBreakAsIfFetchedWhole) {
    // What was on disk goes through the unpacking first, then the rest as it arrives.
    L().hotUpdateData.isCompress = true;
    PutServer(fileName, Gzip(chunk));
    InterruptFirstLoad();
    EXPECT_EQ(Load(), std::vector<std::int32_t>{0});
    EXPECT_TRUE(log.Contains("resumed at " + std::to_string(onDisk)));
    EXPECT_TRUE(log.Contains("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionGame.dll.bytes"));
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(CachedCopy(fileName), Gzip(chunk));
    EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST_F(ResumedDownloadTest, DamagedBytesOnDiskAreDiscardedAndTheFileFetchedWholeOnce) {
    InterruptFirstLoad();
    {
        std::fstream file(partial, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(10);
        file.write("XXXXXXXX", 8);
    }
    EXPECT_EQ(Load(), std::vector<std::int32_t>{0});
    const Strings ranges = server.RangeLog();
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges[ranges.size() - 2], "bytes=" + std::to_string(onDisk) + "-");
    EXPECT_EQ(ranges.back(), "");
    EXPECT_TRUE(log.Contains("resumed download of " + fileName + " failed its check; downloading it whole"));
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(CachedCopy(fileName), chunk);
}

TEST_F(ResumedDownloadTest, AFileThatFailsAgainWholeFailsAsAnyBadDownloadDoes) {
    // The server's own copy is not the file the manifest names: continued or whole, it
    // fails the check; the whole one is tried once and fails as it always did.
    Bytes wrong = chunk;
    wrong[20] ^= 0xff;
    PutServer(fileName, wrong);
    InterruptFirstLoad();
    EXPECT_EQ(Load(), std::vector<std::int32_t>{1});
    const Strings ranges = server.RangeLog();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(onDisk) + "-");
    EXPECT_EQ(ranges[2], "");
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Error Name:" + fileName), 1);
}

TEST_F(ResumedDownloadTest, OnlyPartialFilesOfVersionsNoLongerConfiguredAreRemoved) {
    const Strings keep = {"1.0_Game.dll_aa.bytes", "notes.txt.part", "1.1_Other.dll_bb.bytes.part",
                          "1.1_Other.dll_bb.bytes.part.resume"};
    const Strings remove = {"1.0_Game.dll_aa.bytes.part", "1.0_Game.dll_aa.bytes.part.resume"};
    for (const auto& name : keep) PutCache(name, ToBytes("x"));
    for (const auto& name : remove) PutCache(name, ToBytes("x"));
    EXPECT_EQ(Load(), std::vector<std::int32_t>{0});
    for (const auto& name : keep) EXPECT_TRUE(Cached(name)) << name;
    for (const auto& name : remove) EXPECT_FALSE(Cached(name)) << name;
}

TEST_F(ResumedDownloadTest, TheDataFolderIsSweptOnceForEachConfiguration) {
    // The sweep lists the whole folder, so it runs when the versions in use change, not
    // after every download.
    EXPECT_EQ(Load(), std::vector<std::int32_t>{0});
    const std::string late = "1.0_Late.dll_cc.bytes.part";
    PutCache(late, ToBytes("x"));
    const Bytes extra = ToBytes("return { Extra = {} }");
    L().md5["Extra.dll.bytes"] = Md5Hex(extra);
    PutServer(VersionedFileName("1.1", "Extra.dll", Md5Hex(extra)), extra);
    std::vector<std::int32_t> results;
    L().LoadAssemblyCSharps([&results](std::int32_t r) { results.push_back(r); }, "Extra.dll");
    Settle();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_TRUE(Cached(late));

    // A new configuration sweeps again.
    L().hotUpdateData.version = "1.2";
    PutServer(VersionedFileName("1.2", "Third.dll", Md5Hex(extra)), extra);
    L().md5["Third.dll.bytes"] = Md5Hex(extra);
    L().LoadAssemblyCSharps([&results](std::int32_t r) { results.push_back(r); }, "Third.dll");
    Settle();
    EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0}));
    EXPECT_FALSE(Cached(late));
}

}  // namespace
}  // namespace bs::test
