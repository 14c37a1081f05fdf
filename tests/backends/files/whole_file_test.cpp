/*
 * Runs the whole-file calls of Files against a real folder that is new for each test. Writes are
 * checked by reading the content back and often by listing the folder too, which shows a leftover
 * temporary file. Failures must raise Error with the path in its message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/files.h"
#include "tests/backends/files/temporary_folder.h"

namespace bs {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Passes only when the action throws Error and its text contains the path. An exception of another
// type is not caught here and fails the test.
void ExpectRaisesNaming(const std::function<void()>& action, const std::string& path) {
    try {
        action();
        ADD_FAILURE() << "nothing raised for " << path;
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}

class FilesTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each TEST_F, so no test sees another's files.
    test::TemporaryFolder folder;
};

TEST_F(FilesTest, WrittenBytesReadBackUnchanged) {
    Bytes content(300000);
    // Since 7 is odd, i * 7 cut to a byte goes through all 256 values before repeating, NUL and
    // line endings included.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    Files::WriteAllBytes(folder / "a.bytes", content);
    EXPECT_EQ(Files::ReadAllBytes(folder / "a.bytes"), content);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.bytes"}) << "a temporary file was left behind";
}

TEST_F(FilesTest, EmptyFileIsWrittenAndRead) {
    Files::WriteAllBytes(folder / "empty", {});
    EXPECT_TRUE(Files::FileExists(folder / "empty"));
    EXPECT_TRUE(Files::ReadAllBytes(folder / "empty").empty());
}

TEST_F(FilesTest, WritingReplacesAnExistingFile) {
    Files::WriteAllBytes(folder / "a.bytes", Text("a much longer first content"));
    // The second content is shorter, so overwriting in place without truncating would leave the
    // tail of the first.
    Files::WriteAllBytes(folder / "a.bytes", Text("short"));
    EXPECT_EQ(Files::ReadAllBytes(folder / "a.bytes"), Text("short"));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.bytes"});
}

TEST_F(FilesTest, WrittenFileIsReadableByOthersAsUmaskAllows) {
    Files::WriteAllBytes(folder / "a.bytes", Text("x"));
    struct stat info {};
    ASSERT_EQ(::stat((folder / "a.bytes").c_str(), &info), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the file must have mode 0644; the 0600 that mkstemp gives would fail.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(FilesTest, WritingIntoAMissingFolderRaisesAndCreatesNothing) {
    const std::string path = folder / "missing/a.bytes";
    ExpectRaisesNaming([&] { Files::WriteAllBytes(path, Text("x")); }, path);
    EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(FilesTest, FailedRenameRemovesTheTemporaryFile) {
    // A folder under the target name makes the last step fail after the data was written.
    ASSERT_EQ(::mkdir((folder / "a.bytes").c_str(), 0755), 0);
    ExpectRaisesNaming([&] { Files::WriteAllBytes(folder / "a.bytes", Text("x")); }, folder / "a.bytes");
    // The one entry left is the folder made above.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.bytes"});
}

TEST_F(FilesTest, ReadingAMissingFileRaisesNamingIt) {
    ExpectRaisesNaming([&] { Files::ReadAllBytes(folder / "none"); }, folder / "none");
    // On Linux a folder can be opened read-only and only reading from it fails, so this is a
    // different failure from a missing file.
    ExpectRaisesNaming([&] { Files::ReadAllBytes(folder.Path()); }, folder.Path());
}

TEST_F(FilesTest, ExistsTellsFilesFromFolders) {
    Files::WriteAllBytes(folder / "f", Text("x"));
    ASSERT_EQ(::mkdir((folder / "d").c_str(), 0755), 0);
    EXPECT_TRUE(Files::FileExists(folder / "f"));
    EXPECT_FALSE(Files::FileExists(folder / "d"));
    EXPECT_FALSE(Files::FileExists(folder / "none"));
    EXPECT_TRUE(Files::DirectoryExists(folder / "d"));
    EXPECT_FALSE(Files::DirectoryExists(folder / "f"));
    EXPECT_FALSE(Files::DirectoryExists(folder / "none"));
}

TEST_F(FilesTest, DeleteRemovesAFileAndAcceptsAMissingOne) {
    Files::WriteAllBytes(folder / "f", Text("x"));
    Files::Delete(folder / "f");
    EXPECT_FALSE(Files::FileExists(folder / "f"));
    EXPECT_NO_THROW(Files::Delete(folder / "f"));
    ASSERT_EQ(::mkdir((folder / "d").c_str(), 0755), 0);
    // Only absence is forgiven: a folder under that name still raises.
    ExpectRaisesNaming([&] { Files::Delete(folder / "d"); }, folder / "d");
}

}  // namespace
}  // namespace bs
