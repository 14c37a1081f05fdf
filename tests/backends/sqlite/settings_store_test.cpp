#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "backends/sqlite/sqlite_settings_store.h"
#include "platform/error.h"
#include "platform/memory_settings_store.h"
#include "tests/backends/files/temporary_folder.h"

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
