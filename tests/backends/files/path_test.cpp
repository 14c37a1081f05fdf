/*
 * Checks how Files joins paths, takes the last name from one and refuses names that could lead
 * outside a folder. It compares text only and creates nothing on disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/files.h"

namespace bs {
namespace {

using namespace std::string_literals;

struct JoinCase {
    std::string folder;
    std::string relative;
    std::string joined;
};

TEST(FilesCombine, PutsExactlyOneSeparatorBetweenTheParts) {
    // An empty folder adds no separator: "" and "a.bytes" give "a.bytes", not the absolute
    // "/a.bytes".
    const JoinCase cases[] = {
        {"/data", "a.bytes", "/data/a.bytes"},
        {"/data/", "a.bytes", "/data/a.bytes"},
        {"/data", "Android/a.bytes", "/data/Android/a.bytes"},
        {"", "a.bytes", "a.bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(Files::Combine(c.folder, c.relative), c.joined) << c.folder;
}

TEST(FilesGetFileName, TakesWhatFollowsTheLastSlash) {
    EXPECT_EQ(Files::GetFileName("/data/sub/base.bundle"), "base.bundle");
    EXPECT_EQ(Files::GetFileName("base.bundle"), "base.bundle");
    EXPECT_EQ(Files::GetFileName("/data/sub/"), "");
}

TEST(FilesSafeJoin, AcceptsNamesThatStayInsideTheFolder) {
    // Two dots matter only as a whole segment, so "..x.png", "x.." and "a.b/..c/d" pass. A leading
    // "./" is kept as written, not normalised away.
    const JoinCase cases[] = {
        {"/data", "1.0_Game_0123.bytes", "/data/1.0_Game_0123.bytes"},
        {"/data", "sub/x.png", "/data/sub/x.png"},
        {"/data", "./x.png", "/data/./x.png"},
        {"/data", "..x.png", "/data/..x.png"},
        {"/data", "x..", "/data/x.."},
        {"/data", "a.b/..c/d", "/data/a.b/..c/d"},
        {"/data/", "x.png", "/data/x.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(Files::SafeJoin(c.folder, c.relative), c.joined) << c.relative;
}

TEST(FilesSafeJoin, RefusesNamesThatLeaveTheFolderOrAreOdd) {
    // The s suffix keeps the bytes from the NUL on. Without it "x.png\0.txt" would shrink to the
    // acceptable "x.png", and "\0" would become the empty text.
    const std::string refused[] = {
        "",
        "/etc/passwd",
        "..",
        "../x.png",
        "sub/../../x.png",
        "sub/..",
        ".",
        "sub/.",
        "x\\..\\y.png",
        "x.png\\",
        "x.png\0.txt"s,
        "\0"s,
    };
    for (const auto& relative : refused) {
        try {
            Files::SafeJoin("/data", relative);
            ADD_FAILURE() << "accepted \"" << relative << "\"";
        } catch (const Error& error) {
            // The offending name must be in the message, so the log shows what arrived.
            std::string printable = relative.substr(0, relative.find('\0'));
            // what() is a C string and ends at its first NUL, so only the part of the name before
            // one is looked for.
            EXPECT_NE(std::string(error.what()).find("\"" + printable), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace bs
