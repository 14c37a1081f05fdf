#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backends/sqlite/resilient_settings_store.h"
#include "backends/sqlite/sqlite_settings_store.h"
#include "platform/error.h"
#include "platform/memory_settings_store.h"
#include "tests/backends/files/temporary_folder.h"
#include "tests/support/disk/small_disk.h"
#include "tests/support/engine/log_capture.h"

namespace bs {
namespace {

// What every settings store promises, checked on the fake and on the real one alike.
class SettingsStoreContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "memory") store = std::make_unique<MemorySettingsStore>();
        else store = std::make_unique<SqliteSettingsStore>(SqliteSettingsStore::DefaultPath(folder.Path()));
    }

    test::TemporaryFolder folder;
    std::unique_ptr<SettingsStore> store;
};

TEST_P(SettingsStoreContract, MissingKeyGivesEmptyText) { EXPECT_EQ(store->GetString("aotversion"), ""); }

TEST_P(SettingsStoreContract, SetValueIsReadBackAndCanBeReplaced) {
    store->SetString("aotversion", "1.0.3");
    store->SetString("assemblyversionGame.bytes", "1.0.2");
    EXPECT_EQ(store->GetString("aotversion"), "1.0.3");
    store->SetString("aotversion", "1.0.4");
    EXPECT_EQ(store->GetString("aotversion"), "1.0.4");
    EXPECT_EQ(store->GetString("assemblyversionGame.bytes"), "1.0.2");
}

TEST_P(SettingsStoreContract, TextsAreKeptByteForByte) {
    const std::string value = std::string("背景/bg.png\0tail", 17);
    store->SetString("aotbgpath", value);
    store->SetString("", "empty key");
    EXPECT_EQ(store->GetString("aotbgpath"), value);
    EXPECT_EQ(store->GetString(""), "empty key");
}

INSTANTIATE_TEST_SUITE_P(Stores, SettingsStoreContract, ::testing::Values("memory", "sqlite"));

class SqliteSettingsStoreTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    const std::string path = SqliteSettingsStore::DefaultPath(folder.Path());
};

TEST_F(SqliteSettingsStoreTest, DefaultPathIsInTheDataFolder) {
    EXPECT_EQ(SqliteSettingsStore::DefaultPath("/data/app"), "/data/app/settings.sqlite");
}

TEST_F(SqliteSettingsStoreTest, ValuesSurviveClosingAndReopening) {
    {
        SqliteSettingsStore store(path);
        store.SetString("adversionbg.bundle", "7");
    }
    SqliteSettingsStore reopened(path);
    EXPECT_EQ(reopened.GetString("adversionbg.bundle"), "7");
}

TEST_F(SqliteSettingsStoreTest, WritesGoThroughTheWriteAheadLog) {
    SqliteSettingsStore store(path);
    store.SetString("a", "1");
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
}

TEST_F(SqliteSettingsStoreTest, TwoStoresOnOneFileSeeEachOthersWrites) {
    SqliteSettingsStore first(path);
    SqliteSettingsStore second(path);
    first.SetString("a", "1");
    EXPECT_EQ(second.GetString("a"), "1");
    second.SetString("a", "2");
    EXPECT_EQ(first.GetString("a"), "2");
}

TEST_F(SqliteSettingsStoreTest, AnotherProcessCanWriteAtTheSameTime) {
    SqliteSettingsStore store(path);
    store.SetString("parent", "ready");
    const int writes = 200;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must not touch the parent's connection; it opens its own.
        int code = 0;
        try {
            SqliteSettingsStore own(path);
            for (int i = 0; i < writes; ++i) own.SetString("child" + std::to_string(i), std::to_string(i));
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    for (int i = 0; i < writes; ++i) store.SetString("parent" + std::to_string(i), std::to_string(i));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's writes failed";
    for (int i = 0; i < writes; ++i) {
        EXPECT_EQ(store.GetString("child" + std::to_string(i)), std::to_string(i));
        EXPECT_EQ(store.GetString("parent" + std::to_string(i)), std::to_string(i));
    }
}

TEST_F(SqliteSettingsStoreTest, UnopenableFileRaisesWithTheLibrarysMessage) {
    const std::string bad = folder / "missing/settings.sqlite";
    try {
        SqliteSettingsStore store(bad);
        FAIL() << "opened " << bad;
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find(bad), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("unable to open"), std::string::npos) << error.what();
    }
}

TEST_F(SqliteSettingsStoreTest, FileThatIsNotADatabaseRaises) {
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("this is not a database file, and it is long enough to hold a header......", file);
        std::fclose(file);
    }
    EXPECT_THROW(SqliteSettingsStore store(path), Error);
}

}  // namespace
}  // namespace bs

namespace bs {
namespace {

// A store that cannot be written never stops its caller: it says so once and keeps
// what is set in memory, in front of what the file holds.
TEST(ResilientSettingsStoreTest, AStoreThatCannotBeWrittenKeepsValuesInMemoryAndSaysSoOnce) {
    test::TemporaryFolder folder;
    const std::string path = SqliteSettingsStore::DefaultPath(folder.Path());
    {
        SqliteSettingsStore store(path);
        store.SetString("aotversion", "1.0.1");
        store.SetString("assemblyversionGame.bytes", "1.0.1");
    }
    struct Case {
        const char* name;
        std::string path;
        std::string kept;  // what the file answers
    };
    const std::vector<Case> cases = {
        {"a folder that is not there", folder.Path() + "/missing/settings.sqlite", ""},
        {"a file that is no database", folder.Path() + "/not_a_database", ""},
    };
    { std::ofstream(folder.Path() + "/not_a_database") << "this is not SQLite"; }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        ResilientSettingsStore store(c.path);
        EXPECT_FALSE(store.Degraded().empty());
        EXPECT_EQ(store.GetString("aotversion"), c.kept);
        store.SetString("aotversion", "1.0.2");
        store.SetString("other", "x");
        EXPECT_EQ(store.GetString("aotversion"), "1.0.2");
        EXPECT_EQ(store.GetString("other"), "x");
        EXPECT_EQ(log.Count("settings store: "), 1) << c.name;
    }
    // Writable: nothing is said and everything is durable.
    {
        test::LogCapture log;
        ResilientSettingsStore store(path);
        EXPECT_TRUE(store.Degraded().empty());
        EXPECT_EQ(store.GetString("aotversion"), "1.0.1");
        store.SetString("aotversion", "1.0.3");
        EXPECT_EQ(log.Count("settings store: "), 0);
    }
    EXPECT_EQ(SqliteSettingsStore(path).GetString("aotversion"), "1.0.3");
}

TEST(ResilientSettingsStoreTest, AReadOnlyFileIsReadAsItIsAndNewValuesStayInMemory) {
    test::SmallDisk disk(1 << 20);
    SKIP_UNLESS_MOUNTED(disk);
    const std::string path = SqliteSettingsStore::DefaultPath(disk.Path().string());
    {
        SqliteSettingsStore store(path);
        store.SetString("aotversion", "1.0.1");
    }
    ASSERT_TRUE(disk.MakeReadOnly());
    test::LogCapture log;
    ResilientSettingsStore store(path);
    EXPECT_EQ(store.GetString("aotversion"), "1.0.1");
    store.SetString("aotversion", "1.0.2");
    store.SetString("bgPath", "bg01.png");
    EXPECT_EQ(store.GetString("aotversion"), "1.0.2");
    EXPECT_EQ(store.GetString("bgPath"), "bg01.png");
    EXPECT_EQ(log.Count("settings store: "), 1);
    EXPECT_EQ(SqliteSettingsStore(path, SqliteSettingsStore::Access::Immutable).GetString("aotversion"), "1.0.1");
}

TEST(ResilientSettingsStoreTest, SettingsKeptInMemoryOnAFullDiskReachTheFileOnceThereIsRoom) {
    test::SmallDisk disk(1 << 20);
    SKIP_UNLESS_MOUNTED(disk);
    const std::string path = SqliteSettingsStore::DefaultPath(disk.Path().string());
    { SqliteSettingsStore(path).SetString("aotversion", "1.0.1"); }
    disk.Fill();
    {
        test::LogCapture log;
        ResilientSettingsStore store(path);
        store.SetString("aotversion", "1.0.2");
        EXPECT_EQ(store.GetString("aotversion"), "1.0.2");
        EXPECT_EQ(log.Count("settings store: "), 1);
        std::filesystem::remove(disk.Path() / "filler");
        store.SetString("bgPath", "bg01.png");
    }
    SqliteSettingsStore reopened(path);
    EXPECT_EQ(reopened.GetString("aotversion"), "1.0.2");
    EXPECT_EQ(reopened.GetString("bgPath"), "bg01.png");
}

}  // namespace
}  // namespace bs
