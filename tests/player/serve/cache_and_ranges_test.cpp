// What `bootshell serve` tells caches and clients that continue downloads: the cache
// rule of each kind of path, ETags and revalidation, byte ranges and HEAD.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "player/serve/cache_rules.h"
#include "player/serve/content_tree_server.h"
#include "tests/support/content_server/temp_dir.h"

namespace bs::test {
namespace {

// Puts files into a temporary folder, serves that folder over loopback HTTP and compares the
// status, headers and body of each answer with what a cache would rely on. The fixture writes a
// small tree with known contents, and the tests ask for it through clients connected to the
// fixture's server. Where a conditional request is tested, a plain GET comes first, because its
// ETag is what the later If-None-Match and If-Range headers send back. The last test needs no
// server: it calls the path rule directly with names that just meet or just miss the versioned
// form.
constexpr const char* kVersioned = "/HotUpdate/1.0.1_Game.dll_0123456789abcdef0123456789abcdef.bytes";

// The parent folders come first because an ofstream does not create them. The temporary stream
// closes at the end of its statement, so the bytes are in the file before a request can ask for
// it.
void WriteSiteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class CacheAndRangesTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the server is already there when the files
    // are written.
    CacheAndRangesTest() {
        // The + 1 drops the leading slash: joining a path with an absolute one would discard the
        // site folder. The ten digits make each byte equal its offset, which lets the range tests
        // read offsets straight from the body.
        WriteSiteFile(site.Path() / (kVersioned + 1), "0123456789");
        WriteSiteFile(site.Path() / "GameConf/hotUpdateConf_1.0.0.json", R"({"version":"1.0.1"})");
        WriteSiteFile(site.Path() / "HotUpdate/dll_1.0.1.json", "{}");
        WriteSiteFile(site.Path() / "StreamingAssets/AssetBundles/base.bundle", "bundle");
    }
    httplib::Client Client() { return httplib::Client("127.0.0.1", server.Port()); }

    // Declared before the server, which needs the folder's path to be built and is destroyed while
    // the folder still exists.
    TempDir site;
    serve::ContentTreeServer server{site.Path().string()};
};

TEST_F(CacheAndRangesTest, EachKindOfPathCarriesItsCacheRuleAndAnETag) {
    struct Case {
        // A string that owns its text, since one path is joined at run time and a pointer into
        // that temporary would dangle.
        std::string path;
        const char* cacheControl;
        const char* contentType;
    };
    // The rows with two leading slashes expect the same rule as a single slash would give, so the
    // rule has to be chosen on the collapsed path.
    for (const Case& c : {Case{kVersioned, serve::kImmutable, "application/octet-stream"},
                          Case{std::string("/") + kVersioned, serve::kImmutable, "application/octet-stream"},
                          Case{"//GameConf/hotUpdateConf_1.0.0.json", serve::kRevalidate, "application/json"},
                          Case{"/HotUpdate/dll_1.0.1.json", serve::kRevalidate, "application/json"},
                          Case{"/StreamingAssets/AssetBundles/base.bundle", serve::kRevalidate, "application/octet-stream"}}) {
        SCOPED_TRACE(c.path);
        for (const char* method : {"GET", "HEAD"}) {
            SCOPED_TRACE(method);
            auto client = Client();
            auto response = std::string(method) == "GET" ? client.Get(c.path.c_str()) : client.Head(c.path.c_str());
            // Leaves the test here when no answer came, since the lines below dereference it.
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(response->get_header_value("Cache-Control"), c.cacheControl);
            EXPECT_EQ(response->get_header_value("Content-Type"), c.contentType);
            EXPECT_FALSE(response->get_header_value("ETag").empty());
        }
    }
    EXPECT_TRUE(Client().Head(kVersioned)->body.empty());
}

TEST_F(CacheAndRangesTest, IfNoneMatchWithTheCurrentETagIsANotModifiedWithoutBody) {
    auto client = Client();
    const std::string etag = client.Get(kVersioned)->get_header_value("ETag");
    // The tag itself, its weak form, a list that contains it and the wildcard. If-None-Match
    // compares weakly, so the W/ prefix must not prevent a match.
    for (const std::string& asked : {etag, "W/" + etag, "\"other\", " + etag, std::string("*")}) {
        SCOPED_TRACE(asked);
        auto response = client.Get(kVersioned, {{"If-None-Match", asked}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 304);
        EXPECT_TRUE(response->body.empty());
        EXPECT_EQ(response->get_header_value("ETag"), etag);
    }
    auto changed = client.Get(kVersioned, {{"If-None-Match", "\"other\""}});
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, "0123456789");
}

TEST_F(CacheAndRangesTest, ARangeIsAnsweredWhileTheFileIsTheOneIfRangeNames) {
    auto client = Client();
    const std::string etag = client.Get(kVersioned)->get_header_value("ETag");
    // An open range runs to the last byte: from offset 4 of 10 bytes that is 4 to 9, six bytes.
    auto part = client.Get(kVersioned, {{"Range", "bytes=4-"}, {"If-Range", etag}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "456789");
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 4-9/10");

    // Without If-Range the range applies unconditionally. Both ends are inclusive, so 0-1 is two
    // bytes.
    auto plain = client.Get(kVersioned, {{"Range", "bytes=0-1"}});
    EXPECT_EQ(plain->status, 206);
    EXPECT_EQ(plain->body, "01");

    // The client's copy is of another file: the whole file, not a splice.
    auto stale = client.Get(kVersioned, {{"Range", "bytes=4-"}, {"If-Range", "\"old\""}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200);
    EXPECT_EQ(stale->body, "0123456789");

    // The last offset is 9, so a range starting at 50 holds no byte of the file.
    auto beyond = client.Get(kVersioned, {{"Range", "bytes=50-"}});
    EXPECT_EQ(beyond->status, 416);
}

// A file too large to be read whole into the answer streams from the open file: whole,
// in a range, as a stale range's whole file, and by HEAD with its length.
TEST_F(CacheAndRangesTest, ALargeFileIsServedWholeInRangesAndByHead) {
    std::string content(300 * 1024, '\0');
    // The step of 7 makes neighbouring bytes differ, and i / 1024 shifts the pattern by one letter
    // per KiB, so that a block sent from the wrong offset shows. Offset 0 gives 'a', offset 1 'h',
    // and offset 1024 gives (7168 + 1) % 26 = 19, 't'.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 7 + i / 1024) % 26);
    WriteSiteFile(site.Path() / "StreamingAssets/AssetBundles/large.bundle", content);
    const char* path = "/StreamingAssets/AssetBundles/large.bundle";
    auto client = Client();
    auto whole = client.Get(path);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 300 KiB strings.
    EXPECT_TRUE(whole->body == content);
    const std::string etag = whole->get_header_value("ETag");

    // 199999 is included, so the part is 199999 - 100000 + 1 = 100000 bytes, the length given to
    // substr below.
    auto part = client.Get(path, {{"Range", "bytes=100000-199999"}, {"If-Range", etag}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_TRUE(part->body == content.substr(100000, 100000));
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100000-199999/307200");

    auto stale = client.Get(path, {{"Range", "bytes=100000-"}, {"If-Range", "\"old\""}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200);
    EXPECT_TRUE(stale->body == content);

    auto head = client.Head(path);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), "307200");
    EXPECT_TRUE(head->body.empty());
}

TEST(CacheRules, OnlyVersionedHotUpdateFilesAndPatchesAreImmutable) {
    // Names may contain underscores themselves, so the digests have to be found from the end of
    // the name. Patches count under both HotUpdate and the asset bundles.
    for (const char* path : {"HotUpdate/1.0_A.dll_0123456789abcdef0123456789abcdef.bytes",
                             "//HotUpdate/1.0.1_My_Lib.dll_0123456789abcdef0123456789abcdef.bytes",
                             "HotUpdate/My_Lib.dll_0123456789abcdef0123456789abcdef_from_"
                             "fedcba9876543210fedcba9876543210.patch",
                             "StreamingAssets/AssetBundles/base.bundle_0123456789abcdef0123456789abcdef_from_"
                             "fedcba9876543210fedcba9876543210.patch"})
        EXPECT_TRUE(serve::IsVersionedPath(path)) << path;
    // Each misses the patch form in one way, among them an empty name, a second digest of 31
    // digits, "_to_" in place of "_from_", capital hex digits, a subfolder and a foreign top
    // folder.
    for (const char* path : {"HotUpdate/patches_1.0.2.json",
                             "HotUpdate/_0123456789abcdef0123456789abcdef_from_fedcba9876543210fedcba9876543210.patch",
                             "HotUpdate/A_0123456789abcdef0123456789abcdef_from_fedcba9876543210fedcba987654321.patch",
                             "HotUpdate/A_0123456789abcdef0123456789abcdef_to_fedcba9876543210fedcba9876543210.patch",
                             "HotUpdate/A_0123456789ABCDEF0123456789abcdef_from_fedcba9876543210fedcba9876543210.patch",
                             "HotUpdate/x/A_0123456789abcdef0123456789abcdef_from_fedcba9876543210fedcba9876543210.patch",
                             "Other/A_0123456789abcdef0123456789abcdef_from_fedcba9876543210fedcba9876543210.patch",
                             "StreamingAssets/AssetBundles/base.bundle"})
        EXPECT_FALSE(serve::IsVersionedPath(path)) << path;
    // The same near misses for the .bytes form: a digest of four digits, one in capitals, nothing
    // before the digest, another folder and a subfolder.
    for (const char* path : {"HotUpdate/dll_1.0.json", "HotUpdate/1.0_A.dll_0123.bytes",
                             "HotUpdate/1.0_A.dll_0123456789ABCDEF0123456789ABCDEF.bytes",
                             "HotUpdate/_0123456789abcdef0123456789abcdef.bytes",
                             "Other/1.0_A.dll_0123456789abcdef0123456789abcdef.bytes",
                             "HotUpdate/x/1.0_A.dll_0123456789abcdef0123456789abcdef.bytes",
                             "GameConf/hotUpdateConf_1.0.json", "StreamingAssets/game_logo.png"})
        EXPECT_FALSE(serve::IsVersionedPath(path)) << path;
}

}  // namespace
}  // namespace bs::test
