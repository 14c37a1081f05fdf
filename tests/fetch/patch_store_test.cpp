// The store of a file rebuilt from a patch, which runs on a worker beside the boot and
// may end after the run's last frame: on a full data folder it makes room and stores
// once more by itself, so the copy is there for the next start without any frame, and
// what it did is logged once the stores have been waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fetch/patched_download.h"
#include "platform/digest.h"
#include "tests/support/disk/small_disk.h"
#include "tests/support/engine/engine_fixture.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

constexpr const char* kRebuilt = "1.0.2_Game.dll_0a0a.bytes";
constexpr const char* kBase = "1.0.1_Game.dll_0b0b.bytes";
constexpr const char* kOld = "1.0.0_Game.dll_0c0c.bytes";

class PatchStoreTest : public EngineFixture {
protected:
    void SetUp() override { PatchLedger::Clear(); }
    void TearDown() override { PatchLedger::Clear(); }

    void Put(const std::string& name, std::size_t bytes) const {
        std::ofstream(disk.Path() / name, std::ios::binary) << std::string(bytes, 'x');
    }
    bool Holds(const std::string& name) const { return std::filesystem::exists(disk.Path() / name); }

    // Starts the store of `content` as kRebuilt, keeping the copies of 1.0.2 and of the
    // patch base's version, and waits for it without stepping a frame: the run ended.
    void StoreAfterTheLastFrame(const Bytes& content) {
        auto work = std::make_shared<PatchWork>();
        work->storeAt = (disk.Path() / kRebuilt).string();
        work->label = kRebuilt;
        auto file = std::make_shared<const UnpackedFile>(UnpackedFile{content, Md5Hex(content), {}});
        const std::shared_ptr<PatchStoreTask> task =
            StartPatchStore(work, file, StoreRoom{disk.Path().string(), {"1.0.2", "1.0.1"}});
        const auto seconds = std::chrono::duration<double>(kGenerousDeadline).count();
        ASSERT_TRUE(PatchLedger::WaitForStores(seconds));
        ASSERT_TRUE(task->IsDone());
    }

    SmallDisk disk{64 * 1024};
    const Bytes content = Bytes(6 * 1024, 'r');
};

TEST_F(PatchStoreTest, OnAFullFolderCopiesOfVersionsNoLongerUsedMakeRoomAndTheCopyIsKept) {
    SKIP_UNLESS_MOUNTED(disk);
    Put(kBase, 4 * 1024);
    Put(kOld, 16 * 1024);
    Put("notes.txt", 100);
    disk.Fill();

    StoreAfterTheLastFrame(content);

    EXPECT_EQ(ReadBytes(disk.Path() / kRebuilt), content);
    EXPECT_FALSE(Holds(kOld));
    for (const char* kept : {kBase, "notes.txt", "filler"}) EXPECT_TRUE(Holds(kept)) << kept;
    EXPECT_TRUE(log.Contains("No space left on device"));
    EXPECT_TRUE(log.Contains(std::string("removed a copy of a version no longer used, to make room: ") + kOld));
    EXPECT_FALSE(log.Contains("was not kept"));
}

TEST_F(PatchStoreTest, OnAFullFolderWithNothingToRemoveTheCopyIsNotKeptAndTheLogSaysWhy) {
    SKIP_UNLESS_MOUNTED(disk);
    Put(kBase, 4 * 1024);
    disk.Fill();

    StoreAfterTheLastFrame(content);

    EXPECT_FALSE(Holds(kRebuilt));
    EXPECT_TRUE(Holds(kBase));
    EXPECT_TRUE(log.Contains("the data folder is full and holds no copy of an old version to remove"));
    EXPECT_TRUE(log.Contains(std::string("the rebuilt copy of ") + kRebuilt + " was not kept: "));
    // No temporary file of the failed writes is left taking room.
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == kBase || name == "filler") << name;
    }
}

}  // namespace
}  // namespace bs::test
