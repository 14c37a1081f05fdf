// The patch index as the boot reads it: an entry is offered only when its patch path
// names a patch file of the content tree and its digests and sizes are there; anything
// else in the index is dropped, never requested.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "fetch/patch_index.h"
#include "platform/error.h"

namespace bs {
namespace {

// Starts from one index entry that is fit to be offered, changes at most one member of it per row,
// and checks whether ReadPatchIndex keeps the entry or drops it. The JSON is dumped to text before
// it is read, so the rows pass through the parser too. A bad member costs only its own entry,
// since the version is still read, while text of the wrong overall shape throws Error.
const std::string kNew = "0123456789abcdef0123456789abcdef";
const std::string kOld = "fedcba9876543210fedcba9876543210";

// Must itself be offered, or the refusing rows would pass for the wrong reason; the first row
// checks that. patchMd5 borrows kOld merely as a well-formed digest.
nlohmann::json Entry() {
    return {{"file", "HotUpdate/1.0.2_A.dll_" + kNew + ".bytes"},
            {"md5", kNew},
            {"size", 100},
            {"from", kOld},
            {"fromVersion", "1.0.1"},
            {"fromFile", "HotUpdate/1.0.1_A.dll_" + kOld + ".bytes"},
            {"patch", "HotUpdate/A.dll_" + kNew + "_from_" + kOld + ".patch"},
            {"patchSize", 10},
            {"patchMd5", kOld}};
}

struct EntryCase {
    const char* what;
    const char* key;
    // A nullptr here becomes a JSON null, so the "no size" row keeps the key and gives it no
    // number.
    nlohmann::json value;
    bool offered;
};

class PatchIndexEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PatchIndexEntries, AreOfferedOnlyWhenTheyNameAPatchOfTheTree) {
    nlohmann::json entry = Entry();
    // An empty key leaves the entry as built; without this check the row would gain a member named
    // "".
    if (GetParam().key[0]) entry[GetParam().key] = GetParam().value;
    const nlohmann::json index = {{"version", "1.0.2"}, {"patches", {entry}}};
    const PatchIndex read = ReadPatchIndex(index.dump());
    EXPECT_EQ(read.version, "1.0.2");
    // Asserts rather than expects, because patches[0] below must exist.
    ASSERT_EQ(read.patches.size(), GetParam().offered ? 1u : 0u);
    if (GetParam().offered) {
        EXPECT_EQ(read.patches[0].from, kOld);
        EXPECT_EQ(read.patches[0].fromFile, "HotUpdate/1.0.1_A.dll_" + kOld + ".bytes");
        EXPECT_EQ(read.patches[0].size, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatchIndexEntries,
    ::testing::Values(EntryCase{"as publish writes it", "", nullptr, true},
                      EntryCase{"the base bundle's", "patch",
                                "StreamingAssets/AssetBundles/base.bundle_" + kNew + "_from_" + kOld + ".patch", true},
                      EntryCase{"an absolute path", "patch", "/etc/A.patch", false},
                      EntryCase{"another host", "patch", "http://elsewhere/HotUpdate/A.patch", false},
                      EntryCase{"a step up", "patch", "HotUpdate/../GameConf/x.patch", false},
                      EntryCase{"a query", "patch", "HotUpdate/A.patch?x=1", false},
                      EntryCase{"an escape", "patch", "HotUpdate/%2e%2e/A.patch", false},
                      EntryCase{"not a patch", "patch", "HotUpdate/A.bytes", false},
                      EntryCase{"an uppercase digest", "md5", "0123456789ABCDEF0123456789ABCDEF", false},
                      EntryCase{"no base digest", "from", "", false},
                      EntryCase{"no size", "size", nullptr, false},
                      EntryCase{"no version to start from", "fromVersion", "", false}),
    [](const ::testing::TestParamInfo<EntryCase>& info) {
        // gtest takes only letters, digits and underscores in these names, so "a step up" becomes
        // "astepup"; two rows must not shrink to the same name.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST(PatchIndexTest, TextThatIsNoIndexRaises) {
    // In "[1]" the list is an array but its element is no object: that throws, unlike an object
    // with a bad member.
    for (const char* text : {"[]", "{\"patches\": {}}", "{\"patches\": [1]}", "not json"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ReadPatchIndex(text), Error);
    }
}

}  // namespace
}  // namespace bs
