// Publishing the example game: the tree the shell reads, its determinism, and the
// input that is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bundle.h"
#include "platform/digest.h"
#include "platform/gzip.h"
#include "platform/hot_update.h"
#include "player/publish/ahead_of_time_list.h"
#include "player/publish/encoded_wrapping.h"
#include "player/publish/publication.h"
#include "player/publish/publish.h"
#include "player/publish/publish_error.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

using publish::Publish;
using publish::PublishError;
using publish::PublishOptions;

// GoogleTest builds a new fixture for each test, so every test starts with its own source folder
// and an empty output folder. Edits to source.settings stay in memory until source.Save(), while
// Publish reads the folder on disk. A test that changes a setting must therefore save before it
// publishes; files written with WriteText need no save.
class PublishTest : public ::testing::Test {
protected:
    // Site and package are siblings under one temporary folder, which lets a test look at both
    // through out.Path(). A test that wants the cdn from the publish file has to clear the cdn
    // field first.
    PublishOptions Options() const {
        PublishOptions options;
        options.sourceFolder = source.Path().string();
        options.outputFolder = (out.Path() / "site").string();
        options.packageFolder = (out.Path() / "package").string();
        options.cdn = "http://cdn.test/";
        return options;
    }
    // Saves before publishing, so changes a test has made to the settings take effect. The summary
    // is dropped; tests that check counts, notes or hints call Publish themselves.
    void PublishExample() {
        source.Save();
        Publish(Options());
    }
    // These two paths must match the folders given in Options(), or the checks would look at a
    // tree nobody wrote.
    std::filesystem::path Site() const { return out.Path() / "site"; }
    std::filesystem::path Package() const { return out.Path() / "package"; }
    // The 1.0.0 in the file name is the version of the application, not that of the content, which
    // is 1.0.1 in the example. Raising the content version therefore leaves this path as it is.
    nlohmann::json Configuration() const {
        return nlohmann::json::parse(ReadText(Site() / "GameConf/hotUpdateConf_1.0.0.json"));
    }
    // Manifests are named after the content version, so a test that publishes another version has
    // to pass it here. The default is the version the example source carries.
    nlohmann::json Manifest(const std::string& version = "1.0.1") const {
        return nlohmann::json::parse(ReadText(Site() / ("HotUpdate/dll_" + version + ".json")));
    }
    // The versioned name the shell asks for: version_name_digest.bytes.
    std::string VersionedName(const std::string& version, const std::string& name,
                              const std::string& manifestVersion = "1.0.1") const {
        return version + "_" + name + "_" + Manifest(manifestVersion)[name + ".bytes"].get<std::string>() + ".bytes";
    }

    ExampleSource source;
    TempDir out;
};

// Compares complete file lists, not just the presence of some files, so an additional file fails
// the test as surely as a lost one.
TEST_F(PublishTest, WritesTheTreeTheShellReads) {
    PublishExample();
    const nlohmann::json c = Configuration();
    // The count catches a field that is added or dropped without this test being told, which the
    // checks by name below would let through.
    EXPECT_EQ(c.size(), 19u) << "every field of the configuration record";
    EXPECT_EQ(c["version"], "1.0.1");
    EXPECT_EQ(c["hotfixDlls"], nlohmann::json::array({"GameLib.dll", "MainCode.dll"})) << "in load order";
    EXPECT_EQ(c["cdn"], "http://cdn.test/");
    // The address is the cdn joined to the path the bundle has in the site tree, so it has to
    // change together with that path in the list below.
    EXPECT_EQ(c["bgabpath"], "http://cdn.test/StreamingAssets/AssetBundles/bganimation.bundle");
    EXPECT_TRUE(c["logo"].get<bool>());

    // The digests inside the names are read from the manifest that was just written, so a change
    // to the example's code does not break this list. It does tie file names and manifest
    // together: a digest that disagrees with the file name makes the lists differ.
    std::vector<std::string> expected = {
        "GameConf/hotUpdateConf_1.0.0.json", "HotUpdate/dll_1.0.1.json",
        "HotUpdate/" + VersionedName("1.0.1", "GameLib.dll"), "HotUpdate/" + VersionedName("1.0.1", "MainCode.dll"),
        "HotUpdate/" + VersionedName("1.0.1", "VelmAndroidJni.dll"), "StreamingAssets/AssetBundles/base.bundle",
        "StreamingAssets/AssetBundles/bganimation.bundle", "StreamingAssets/bg01.png",
        "StreamingAssets/game_logo.png"};
    // The comparison is by position. In byte order the names starting with a digit, such as
    // 1.0.1_GameLib.dll, come before dll_1.0.1.json, unlike in the list as written above.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> site;
    for (const auto& [path, bytes] : TreeOf(Site())) site.push_back(path);
    EXPECT_EQ(site, expected);

    std::vector<std::string> package;
    for (const auto& [path, bytes] : TreeOf(Package())) package.push_back(path);
    // This list is not sorted by code, so it must be kept in byte order by hand. The package holds
    // the assemblies, the manifest and the bundles, but neither the configuration nor the
    // pictures.
    EXPECT_EQ(package, (std::vector<std::string>{
                           "Android/" + VersionedName("1.0.1", "GameLib.dll"),
                           "Android/" + VersionedName("1.0.1", "MainCode.dll"),
                           "Android/" + VersionedName("1.0.1", "VelmAndroidJni.dll"), "Android/dll_1.0.1.json",
                           "AssetBundles/base.bundle", "AssetBundles/bganimation.bundle"}));

    // Opening the published bytes with the platform's own loader shows that the file is a usable
    // bundle and not merely present under the right name.
    auto base = Bundle::LoadFromMemory(ReadBytes(Site() / "StreamingAssets/AssetBundles/base.bundle"));
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->LoadTemplate("Game.prefab"), nullptr);
}

// One combination of the two packing switches; name becomes the suffix of the test's name, so it
// may hold only letters and digits.
struct PackingCase {
    const char* name;
    bool isCompress;
    bool isEncode;
};

class PublishPacking : public PublishTest, public ::testing::WithParamInterface<PackingCase> {};

// All four combinations are needed, because compressing and wrapping are applied on top of each
// other and the digest is taken between the two.
INSTANTIATE_TEST_SUITE_P(Packings, PublishPacking,
                         ::testing::Values(PackingCase{"Plain", false, false}, PackingCase{"Compressed", true, false},
                                           PackingCase{"Encoded", false, true}, PackingCase{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The digest is of what the fetch hands on: unpacked, but still wrapped.
TEST_P(PublishPacking, DigestIsOfTheUnpackedStillWrappedContent) {
    // The switches are set before PublishExample(), which saves them; set afterwards they would
    // have no effect on the published files.
    source.settings["isCompress"] = GetParam().isCompress;
    source.settings["isEncode"] = GetParam().isEncode;
    PublishExample();
    const nlohmann::json c = Configuration();
    EXPECT_EQ(c["isCompress"], GetParam().isCompress);
    EXPECT_EQ(c["isEncode"], GetParam().isEncode);
    // The metadata image is in the list as the counterexample: it is compressed like the code but
    // must come out without the wrapping, even when isEncode is on.
    for (const auto& [name, sourceFile, isCode] :
         {std::tuple{"MainCode.dll", "code/MainCode.lua", true}, std::tuple{"GameLib.dll", "code/GameLib.lua", true},
          std::tuple{"VelmAndroidJni.dll", "metadata/VelmAndroidJni.dll.bytes", false}}) {
        SCOPED_TRACE(name);
        const Bytes stored = ReadBytes(Site() / "HotUpdate" / VersionedName("1.0.1", name));
        // Undoes just the outer layer. What remains is the content the manifest's digest covers,
        // and with isEncode on it still has its head and tail.
        const Bytes unpacked = GetParam().isCompress ? GunzipMember(stored) : stored;
        EXPECT_EQ(Md5Hex(unpacked), Manifest()[std::string(name) + ".bytes"]);
        const Bytes original = ReadBytes(source.Path() / sourceFile);
        // Only code assemblies carry the wrapping.
        if (GetParam().isEncode && isCode) {
            // Fatal, because the slice below assumes that the content is at least as long as head
            // and tail together.
            ASSERT_EQ(unpacked.size(), original.size() + publish::kEncodedHeadSize + publish::kEncodedTailSize);
            // Head and tail are written as numbers here, 33 and 18 bytes. The slice is 51 bytes
            // shorter than the content and can equal the original only if the two constants above
            // also add up to 51. For an original of 100 bytes the content is 151 and the slice
            // runs from 33 to 133.
            EXPECT_EQ(Bytes(unpacked.begin() + 33, unpacked.end() - 18), original);
        } else {
            EXPECT_EQ(unpacked, original);
        }
        // The package must carry the very bytes the site serves, packing included, not a
        // separately packed copy.
        EXPECT_EQ(ReadBytes(Package() / "Android" / VersionedName("1.0.1", name)), stored);
    }
}

// Publishes twice from the same source and compares whole trees, contents as well as paths.
TEST_F(PublishTest, SameInputGivesByteIdenticalOutput) {
    PublishExample();
    // Both trees are read into memory here, because the folder they came from is deleted before
    // the second publication.
    const auto firstSite = TreeOf(Site());
    const auto firstPackage = TreeOf(Package());
    // Starting again from nothing makes the second run write every file anew. With the first tree
    // still there, files left alone as unchanged would match without proving anything.
    std::filesystem::remove_all(out.Path());
    // Timestamps of the sources must not reach the output.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source.Path()))
        if (entry.is_regular_file())
            std::filesystem::last_write_time(entry.path(),
                                             std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
    // The sources now claim to be 50 hours old, so a file time that found its way into a bundle or
    // a gzip header would show up as a difference below.
    PublishExample();
    EXPECT_EQ(TreeOf(Site()), firstSite);
    EXPECT_EQ(TreeOf(Package()), firstPackage);
}

// Reads the bundle as a plain zip file rather than through the bundle loader, since order and
// timestamps are what is being tested.
TEST_F(PublishTest, BundleEntriesAreSortedWithOneFixedTimestamp) {
    // The added files give the order something to decide: a lower-case name beside the capitalised
    // Game.prefab, and a path with a folder in it.
    WriteText(source.Path() / "bundles/base/pictures/b.png", "b");
    WriteText(source.Path() / "bundles/base/a.txt", "a");
    PublishExample();
    const Bytes bundle = ReadBytes(Site() / "StreamingAssets/AssetBundles/base.bundle");
    // Walk the local file headers: signature, ..., time at 10, date at 12, name length
    // at 26, extra length at 28, compressed size at 18.
    std::vector<std::string> names;
    // Offset of the current local file header; each round moves it past one header and its data.
    std::size_t at = 0;
    // Zip stores its numbers with the low byte first: the bytes 0x50 0x4b read as 0x4b50.
    auto u16 = [&](std::size_t i) { return bundle[i] | bundle[i + 1] << 8; };
    auto u32 = [&](std::size_t i) { return std::uint32_t(u16(i)) | std::uint32_t(u16(i + 2)) << 16; };
    // The fixed part of a local header is 30 bytes long. The entries end where another signature
    // follows, namely at the central directory, so the loop stops there without knowing the number
    // of entries.
    while (at + 30 <= bundle.size() && u32(at) == 0x04034b50) {
        // Zero in the zip time field stands for midnight.
        EXPECT_EQ(u16(at + 10), 0) << "time";
        // A zip date keeps the years since 1980 from bit 9 up, the month from bit 5 and the day in
        // the low five bits. Year 0, month 1 and day 1 give 32 + 1 = 33.
        EXPECT_EQ(u16(at + 12), (1 << 5) | 1) << "date 1980-01-01";
        names.emplace_back(bundle.begin() + at + 30, bundle.begin() + at + 30 + u16(at + 26));
        // The data follows the name and the extra field. An entry named a.txt with one byte of
        // stored data and no extra field takes 30 + 5 + 0 + 1 = 36 bytes. This relies on the
        // compressed size standing in the local header; a zero there, with the size given after
        // the data, would end the walk too early.
        at += 30 + u16(at + 26) + u16(at + 28) + u32(at + 18);
    }
    // Entries are in byte order of the whole path, so the capital G comes before the lower-case a,
    // and pictures/b.png sorts by its folder's name.
    EXPECT_EQ(names, (std::vector<std::string>{"Game.prefab", "a.txt", "bundle.json", "pictures/b.png"}));
}

// A configured version and the images the shell is expected to fetch from the web for it; an empty
// list means that the package already has them.
struct VersionCase {
    const char* name;
    const char* version;
    std::vector<std::string> aotWebDlls;
};

class PublishPackageStageImages : public PublishTest, public ::testing::WithParamInterface<VersionCase> {};

// The package stage names its images with the configured version; a package shipped
// with 1.0.0 can hold them only for 1.0.0.
INSTANTIATE_TEST_SUITE_P(Versions, PublishPackageStageImages,
                         ::testing::Values(VersionCase{"ApplicationsOwn", "1.0.0", {}},
                                           VersionCase{"Later", "1.0.1", {"VelmAndroidJni.dll"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PublishPackageStageImages, AreFetchedFromTheWebForALaterVersion) {
    // Both settings move together, so that the whole release is of one version and not just its
    // assemblies.
    source.settings["version"] = GetParam().version;
    source.settings["bundlesversion"] = GetParam().version;
    PublishExample();
    const nlohmann::json c = Configuration();
    EXPECT_EQ(c["aotWebDlls"].get<std::vector<std::string>>(), GetParam().aotWebDlls);
    EXPECT_EQ(c["aotLocalDlls"], nlohmann::json::array({"VelmAndroidJni.dll"}));
    // The configured version is both the prefix of the file name and the choice of manifest, so it
    // is passed twice; the default would look into dll_1.0.1.json even in the 1.0.0 case.
    const std::string image = VersionedName(GetParam().version, "VelmAndroidJni.dll", GetParam().version);
    // The image goes to both trees in either case. What differs between the versions is whether
    // the configuration tells the shell to fetch it.
    EXPECT_TRUE(std::filesystem::exists(Site() / "HotUpdate" / image));
    EXPECT_TRUE(std::filesystem::exists(Package() / "Android" / image));
}

// Giving the main assembly a version of its own changes the name of that one file; the library
// keeps the release's version.
TEST_F(PublishTest, MainAssemblyGoesUnderItsOwnVersionWithItsDigest) {
    source.settings["mainversion"] = "1.0.1.7";
    PublishExample();
    const nlohmann::json c = Configuration();
    EXPECT_EQ(c["mainversion"], "1.0.1.7");
    // The digest is compared with the manifest of 1.0.1, which goes on listing the main assembly
    // although the file is stored under 1.0.1.7.
    EXPECT_EQ(c["mainversionmd5"], Manifest()["MainCode.dll.bytes"]);
    EXPECT_TRUE(std::filesystem::exists(Site() / "HotUpdate" / VersionedName("1.0.1.7", "MainCode.dll")));
    // The file must not also appear under the release's version, or the tree would offer the same
    // assembly under two names.
    EXPECT_FALSE(std::filesystem::exists(Site() / "HotUpdate" / VersionedName("1.0.1", "MainCode.dll")));
    EXPECT_TRUE(std::filesystem::exists(Site() / "HotUpdate" / VersionedName("1.0.1", "GameLib.dll")));
}

TEST_F(PublishTest, RepublishingWritesOnlyWhatChangedAndKeepsOtherFiles) {
    PublishExample();
    // Stands for the configuration of another application version in the same folder. Publishing
    // 1.0.0 does not produce it and must leave it alone.
    WriteText(Site() / "GameConf/hotUpdateConf_0.9.0.json", "{}");
    const auto summary = Publish(Options());
    EXPECT_EQ(summary.content.written, 0u);
    // Nine is the number of files in the list of WritesTheTreeTheShellReads. The configuration
    // added by hand is not counted, as it is no part of this publication.
    EXPECT_EQ(summary.content.unchanged, 9u);
    EXPECT_TRUE(std::filesystem::exists(Site() / "GameConf/hotUpdateConf_0.9.0.json"));
}

TEST_F(PublishTest, AGameWithoutAJniImageGetsAGeneratedOne) {
    // With the setting gone, the source names no image for this assembly, though its file may
    // still lie in the metadata folder.
    source.settings.erase("aotLocalDlls");
    source.Save();
    const auto summary = Publish(Options());
    EXPECT_EQ(Configuration()["aotLocalDlls"], nlohmann::json::array({"VelmAndroidJni.dll"}));
    // A later version than the application's: the web stage fetches it, as it would the game's own.
    EXPECT_EQ(Configuration()["aotWebDlls"], nlohmann::json::array({"VelmAndroidJni.dll"}));
    const std::string name = VersionedName("1.0.1", "VelmAndroidJni.dll");
    // Unpacked without asking the configuration first, so this test depends on the example source
    // having isCompress on.
    const Bytes image = GunzipMember(ReadBytes(Site() / "HotUpdate" / name));
    HotUpdateRuntime runtime;
    // A runtime accepting the image is the real proof; a file of the right name could still hold
    // something it refuses.
    EXPECT_EQ(runtime.SupplementMetadata(image, kMetadataModeSuperSet), kMetadataOk);
    EXPECT_TRUE(runtime.HasMetadata("VelmAndroidJni.dll"));
    EXPECT_TRUE(std::filesystem::exists(Package() / "Android" / name));
    // Fatal, because the next line reads the first note. The author of a game has to learn from
    // the summary that an image was made for them.
    ASSERT_FALSE(summary.notes.empty());
    EXPECT_NE(summary.notes[0].find("publish generated one"), std::string::npos) << summary.notes[0];
}

TEST_F(PublishTest, TheSummaryNamesNewAndChangedFiles) {
    PublishExample();
    // The new text still returns the class TitleBanner, so the library remains valid and differs
    // only in its digest.
    WriteText(source.Path() / "code/GameLib.lua", "return { TitleBanner = {} } -- changed\n");
    PublishOptions options = Options();
    options.patchVersions = 0;  // the patches from the first publication have tests of their own
    const auto summary = Publish(options);
    // The library's new digest names a new file; the manifest changes; the
    // configuration names neither, so it stays.
    ASSERT_EQ(summary.content.added.size(), 1u);
    EXPECT_EQ(summary.content.added[0], "HotUpdate/" + VersionedName("1.0.1", "GameLib.dll"));
    EXPECT_EQ(summary.content.changed, std::vector<std::string>{"HotUpdate/dll_1.0.1.json"});
    // Of the nine files in the tree, the library has a new name and the manifest new content,
    // which leaves seven. The library's earlier file is not counted, being no part of this
    // publication.
    EXPECT_EQ(summary.content.unchanged, 7u);
    // The sum of the two lists above: one added and one changed.
    EXPECT_EQ(summary.content.written, 2u);
}

// What is changed between two releases, and the advice the second one should give.
struct HintCase {
    const char* name;
    const char* mainCode;  // appended to MainCode.lua for the second publication
    const char* gameLib;   // appended to GameLib.lua
    const char* hint;      // "" for none
};

class PublishHints : public PublishTest, public ::testing::WithParamInterface<HintCase> {};

// The long hint is expected when the main assembly is the sole change, since mainversion can then
// deliver it alone. Once the library has changed too, that way is closed and no hint may appear.
INSTANTIATE_TEST_SUITE_P(
    SecondVersion, PublishHints,
    ::testing::Values(
        HintCase{"OnlyTheMainAssemblyChanged", "\n-- fixed", "",
                 "only MainCode.dll changed since version 1.0.1, yet a new version has every player download every "
                 "hot-update file again; keep version 1.0.1 and set mainversion to 1.0.2"},
        HintCase{"NothingChanged", "", "", "nothing changed since version 1.0.1"},
        HintCase{"TheLibraryChangedToo", "\n-- fixed", "\n-- fixed", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PublishHints, ComparedWithTheReleaseTheFolderHeld) {
    // Leaves release 1.0.1 in the folder; it is what the second publication compares itself with.
    PublishExample();
    // Appending an empty string writes the same bytes back, so a case with no addition for a file
    // leaves that assembly's digest unchanged.
    WriteText(source.Path() / "code/MainCode.lua", ReadText(source.Path() / "code/MainCode.lua") + GetParam().mainCode);
    WriteText(source.Path() / "code/GameLib.lua", ReadText(source.Path() / "code/GameLib.lua") + GetParam().gameLib);
    source.settings["version"] = "1.0.2";
    source.settings["bundlesversion"] = "1.0.2";
    source.Save();
    const auto summary = Publish(Options());
    // Needs its own branch, because find("") succeeds at position 0 of any string and would accept
    // whatever hint was given.
    if (std::string(GetParam().hint).empty()) {
        EXPECT_EQ(summary.hints, std::vector<std::string>{});
    } else {
        ASSERT_EQ(summary.hints.size(), 1u);
        EXPECT_NE(summary.hints[0].find(GetParam().hint), std::string::npos) << summary.hints[0];
    }
}

// One way to break a valid source, with a part of the message that must explain it.
struct RefusalCase {
    const char* name;
    // Changes the source; the publish file is saved after it.
    std::function<void(ExampleSource&)> change;
    const char* message;
};

class PublishRefuses : public PublishTest, public ::testing::WithParamInterface<RefusalCase> {};

// A row should spoil one thing and leave the rest valid, or the refusal could come from another
// check than the one it is named after. Messages are matched in part, so a row quotes just the
// words that tell its fault from others.
INSTANTIATE_TEST_SUITE_P(
    BrokenInput, PublishRefuses,
    ::testing::Values(
        RefusalCase{"MissingAssemblySource",
                    [](ExampleSource& s) { std::filesystem::remove(s.Path() / "code/GameLib.lua"); },
                    "code/GameLib.lua is missing"},
        RefusalCase{"AssemblyThatDoesNotCompile",
                    [](ExampleSource& s) { WriteText(s.Path() / "code/MainCode.lua", "local Game = {\nreturn"); },
                    "hot-fix assembly MainCode.dll (code/MainCode.lua) does not load: "},
        RefusalCase{"AssemblyThatReturnsNoClasses",
                    [](ExampleSource& s) { WriteText(s.Path() / "code/GameLib.lua", "return 42\n"); },
                    "hot-fix assembly GameLib.dll (code/GameLib.lua) does not load"},
        RefusalCase{"BaseBundleWithoutGame",
                    [](ExampleSource& s) { std::filesystem::remove(s.Path() / "bundles/base/Game.prefab");
                                           // Another template takes the place of the removed one,
                                           // so the bundle still has a template in it and the
                                           // refusal is about the missing name.
                                           WriteText(s.Path() / "bundles/base/Other.prefab", "{}"); },
                    "has no template Game.prefab"},
        RefusalCase{"AnimationBundleWithoutItsTemplate",
                    [](ExampleSource& s) {
                        // A rename keeps the template's content in the bundle, so the lookup by
                        // name is all that can fail.
                        std::filesystem::rename(s.Path() / "bundles/bganimation/BGAnimation.prefab",
                                                s.Path() / "bundles/bganimation/Animation.prefab");
                    },
                    "has no template BGAnimation.prefab"},
        RefusalCase{"GameTemplateThatDoesNotParse",
                    [](ExampleSource& s) { WriteText(s.Path() / "bundles/base/Game.prefab", "{\"name\": "); },
                    "Game.prefab is not a valid template"},
        RefusalCase{"MissingPicture", [](ExampleSource& s) { std::filesystem::remove(s.Path() / "pictures/bg01.png"); },
                    "pictures/bg01.png is missing"},
        RefusalCase{"ImageOfAnUnknownAssembly",
                    [](ExampleSource& s) {
                        // The second line of an image names its assembly. Image and list entry
                        // agree here, so what is refused is a name that the runtime does not know.
                        WriteText(s.Path() / "metadata/Game.Extra.dll.bytes", "BSMETA1\nGame.Extra.dll\npayload");
                        s.settings["aotWebDlls"] = {{{"name", "Game.Extra.dll"}, {"image", "metadata/Game.Extra.dll.bytes"}}};
                    },
                    "UNKNOWN_ASSEMBLY"},
        RefusalCase{"AheadOfTimeAssembliesNotAList",
                    [](ExampleSource& s) { s.settings["aheadOfTimeAssemblies"] = "Game.Extra.dll"; },
                    "\"aheadOfTimeAssemblies\" must be a list of names"},
        RefusalCase{"ImageOfAnotherAssembly",
                    [](ExampleSource& s) {
                        // The entry says System.dll while the image's own second line says
                        // mscorlib.dll; the two must be the same.
                        WriteText(s.Path() / "metadata/System.dll.bytes", "BSMETA1\nmscorlib.dll\npayload");
                        s.settings["aotWebDlls"] = {{{"name", "System.dll"}, {"image", "metadata/System.dll.bytes"}}};
                    },
                    "is not the image of System.dll"},
        RefusalCase{"ScriptClassNoAssemblyDefines",
                    [](ExampleSource& s) {
                        // The component sits on a child object, so the message has to give the
                        // path Game/Hud. As no assembly is named, every assembly of hotfixDlls is
                        // searched and listed in the message.
                        WriteText(s.Path() / "bundles/base/Game.prefab",
                                  R"({"name": "Game", "children": [{"name": "Hud", "components": [)"
                                  R"({"kind": "ScriptComponent", "fields": {"className": "Hud"}}]}]})");
                    },
                    "base bundle Game.prefab, object Game/Hud: a ScriptComponent names the class Hud, which no "
                    "assembly of hotfixDlls defines (GameLib.dll, MainCode.dll)"},
        RefusalCase{"ScriptClassNotInItsAssembly",
                    [](ExampleSource& s) {
                        // Naming an assembly narrows the search to it: Game is a class of
                        // MainCode.dll, and that does not help a component which asks GameLib.dll
                        // for it.
                        WriteText(s.Path() / "bundles/base/Game.prefab",
                                  R"({"name": "Game", "components": [{"kind": "ScriptComponent", )"
                                  R"("fields": {"assembly": "GameLib.dll", "className": "Game"}}]})");
                    },
                    "names the class Game, which GameLib.dll does not define (it defines TitleBanner)"},
        RefusalCase{"ScriptAssemblyNotListed",
                    [](ExampleSource& s) {
                        WriteText(s.Path() / "bundles/base/Game.prefab",
                                  R"({"name": "Game", "components": [{"kind": "ScriptComponent", )"
                                  R"("fields": {"assembly": "Extra.dll", "className": "Game"}}]})");
                    },
                    "names the assembly Extra.dll, which hotfixDlls does not list"},
        RefusalCase{"ScriptClassDefinedTwice",
                    [](ExampleSource& s) {
                        // Puts a second Game beside the one in MainCode.dll. A component that
                        // gives no assembly is then ambiguous and must be refused, not settled by
                        // load order.
                        WriteText(s.Path() / "code/GameLib.lua", "return { TitleBanner = {}, Game = {} }\n");
                        WriteText(s.Path() / "bundles/base/Game.prefab",
                                  R"({"name": "Game", "components": [{"kind": "ScriptComponent", )"
                                  R"("fields": {"className": "Game"}}]})");
                    },
                    "the class Game is defined by GameLib.dll and MainCode.dll: name the assembly"},
        RefusalCase{"CdnThatIsAHostName", [](ExampleSource& s) { s.settings["cdn"] = "cdn.example.com/game/"; },
                    "cdn \"cdn.example.com/game/\" is not an address"},
        RefusalCase{"CdnOfAnotherScheme", [](ExampleSource& s) { s.settings["cdn"] = "ftp://cdn.example.com/"; },
                    "must be an http://, https:// or file:// address"},
        RefusalCase{"CdnWithoutAHost", [](ExampleSource& s) { s.settings["cdn"] = "http:///game/"; },
                    "is not an address"},
        RefusalCase{"MainVersionWithoutAMainAssembly",
                    [](ExampleSource& s) {
                        // Sets a version for the main assembly and then lists just the library, so
                        // there is nothing the version could apply to.
                        s.settings["mainversion"] = "1.0.2";
                        s.settings["hotfixDlls"] = {{{"name", "GameLib.dll"}, {"source", "code/GameLib.lua"}}};
                    },
                    "no hot-fix assembly's name contains \"MainCode\""},
        RefusalCase{"AssemblyListedTwice",
                    [](ExampleSource& s) {
                        s.settings["hotfixDlls"].push_back({{"name", "GameLib.dll"}, {"source", "code/GameLib.lua"}});
                    },
                    "\"GameLib.dll\" is listed twice"},
        RefusalCase{"NameThatIsAPath",
                    [](ExampleSource& s) { s.settings["hotfixDlls"][0]["name"] = "../GameLib.dll"; },
                    "cannot be part of a file name"},
        RefusalCase{"SourceOutsideTheFolder",
                    [](ExampleSource& s) { s.settings["hotfixDlls"][0]["source"] = "../elsewhere.lua"; },
                    "must be a path inside the source folder"},
        RefusalCase{"MisspeltKey", [](ExampleSource& s) { s.settings["isCompres"] = true; },
                    "unknown key \"isCompres\""},
        RefusalCase{"WrongType", [](ExampleSource& s) { s.settings["hideSlider"] = "no"; },
                    "\"hideSlider\" must be a 32-bit integer"},
        RefusalCase{"MisspeltRecoveryKey", [](ExampleSource& s) { s.settings["recovery"] = {{"confirmAfter", 5}}; },
                    "recovery: unknown key \"confirmAfter\""},
        RefusalCase{"RecoveryThatGivesUpAtOnce", [](ExampleSource& s) { s.settings["recovery"] = {{"maxFailedBoots", 0}}; },
                    "\"maxFailedBoots\" must be 1 or more"},
        RefusalCase{"NegativeRecoveryTime",
                    [](ExampleSource& s) { s.settings["recovery"] = {{"confirmAfterSeconds", -1}}; },
                    "\"confirmAfterSeconds\" must be a number of 0 or more"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PublishRefuses, WithAClearMessageAndNothingWritten) {
    // The change comes before the save, because it may alter settings as well as files.
    GetParam().change(source);
    source.Save();
    PublishOptions options = Options();
    // The publish file's own cdn, for the cases about it.
    if (source.settings.contains("cdn")) options.cdn.clear();
    try {
        Publish(options);
        // ADD_FAILURE records the failure and goes on, so the check for leftover files below still
        // runs.
        ADD_FAILURE() << "published";
    } catch (const PublishError& e) {
        // The message found is printed on a mismatch. An exception of another type is not caught
        // here and fails the test by itself.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    // Looks at the common parent of site and package, so a refusal that comes after one of them
    // has been written is noticed as well.
    EXPECT_TRUE(TreeOf(out.Path()).empty());
}

// The same extra assembly is refused as UNKNOWN_ASSEMBLY when aheadOfTimeAssemblies does not list
// it; here it is listed and must be accepted from publication through to the runtime.
TEST_F(PublishTest, AGamesOwnAheadOfTimeAssembliesTravelInThePackageToTheBootingRuntime) {
    WriteText(source.Path() / "metadata/Game.Extra.dll.bytes", "BSMETA1\nGame.Extra.dll\npayload");
    source.settings["aheadOfTimeAssemblies"] = {"Game.Extra.dll"};
    source.settings["aotWebDlls"] = {{{"name", "Game.Extra.dll"}, {"image", "metadata/Game.Extra.dll.bytes"}}};
    PublishExample();

    // The runtime takes its names from the published package, not from the settings, so the list
    // is tested over the whole way it travels.
    HotUpdateRuntime runtime(publish::PackageAheadOfTimeAssemblies(Package().string()));
    Bytes image = ReadBytes(Site() / "HotUpdate" / VersionedName("1.0.1", "Game.Extra.dll"));
    // Follows the configuration the way a reader of the tree must, instead of assuming that the
    // files are compressed.
    if (Configuration()["isCompress"].get<bool>()) image = GunzipMember(image);
    EXPECT_EQ(runtime.SupplementMetadata(image, kMetadataModeSuperSet), kMetadataOk);
    // The runtime's own names stay known.
    for (const std::string& name : HotUpdateRuntime::DefaultAheadOfTimeAssemblies()) {
        // A minimal image for the name: marker, assembly name and some payload, each on its own
        // line.
        const std::string other = "BSMETA1\n" + name + "\npayload";
        EXPECT_EQ(runtime.SupplementMetadata(Bytes(other.begin(), other.end()), kMetadataModeSuperSet), kMetadataOk);
    }
}

TEST(AheadOfTimeListTest, TheDefaultsComeFirstThenEachExtraNameOnceInItsOrder) {
    std::vector<std::string> defaults = HotUpdateRuntime::DefaultAheadOfTimeAssemblies();
    ASSERT_FALSE(defaults.empty());
    // Long names too, which the short defaults would not show moved.
    const std::string longName = "Game.A.Name.Long.Enough.To.Live.Outside.The.String.dll";
    std::vector<std::string> expected = defaults;
    expected.insert(expected.end(), {"Game.Extra.dll", longName});
    // Of the five names given, defaults[0] is dropped because the defaults already hold it, and
    // the second mentions of the two extra names are dropped as repeats. The result is two names
    // longer than the defaults.
    EXPECT_EQ(publish::AheadOfTimeAssemblies({"Game.Extra.dll", defaults[0], longName, "Game.Extra.dll", longName}),
              expected);
    EXPECT_EQ(publish::AheadOfTimeAssemblies({}), defaults);
}

// The supervisor's switch travels in the package only, with every key written out.
TEST_F(PublishTest, TheRecoveryKeyBecomesThePackagesSwitch) {
    // Without the key there is no switch file at all, rather than one that says it is off.
    PublishExample();
    EXPECT_FALSE(std::filesystem::exists(Package() / "Android/recovery.json"));
    // Sets two of the six keys; the other four have to be filled in with their defaults.
    source.settings["recovery"] = {{"confirmAfterSeconds", 4}, {"confirmByScript", true}};
    PublishExample();
    const auto written = nlohmann::json::parse(ReadText(Package() / "Android/recovery.json"));
    // Numbers are compared by value, so 4 in the settings matches 4.0 here. Changing a default in
    // the publisher means changing this text too.
    EXPECT_EQ(written, nlohmann::json::parse(R"({"enabled": true, "automaticRetries": 3, "firstRetrySeconds": 1.0,
        "confirmAfterSeconds": 4.0, "confirmByScript": true, "maxFailedBoots": 2})"));
    for (const auto& [path, bytes] : TreeOf(Site())) EXPECT_EQ(path.find("recovery"), std::string::npos) << path;
}

TEST_F(PublishTest, LogoAndAnimationBundleNeedTheServersAddress) {
    source.Save();
    PublishOptions options = Options();
    // The example's publish file names no cdn either, so with this one cleared there is no address
    // from which to build the links to logo and animation.
    options.cdn.clear();
    EXPECT_THROW(Publish(options), PublishError);
    // Written without a closing slash on purpose, to show below that one is added; paths are
    // appended directly to this address.
    source.settings["cdn"] = "http://from.file";
    source.Save();
    Publish(options);
    EXPECT_EQ(Configuration()["cdn"], "http://from.file/") << "a base address ends in /";
}

}  // namespace
}  // namespace bs::test

namespace bs::test {
namespace {

// Names with a digest in them may be cached for good, since other content gets another name. Files
// that keep their name from release to release must be checked with the server each time.
TEST_F(PublishTest, WritesTheCacheRulesOfEveryFileOfTheTreeForHostsAndNginx) {
    PublishExample();
    const std::string headers = ReadText(Site() / "_headers");
    // 31536000 seconds are 365 days. The string is built now, from the manifest of 1.0.1, and is
    // used again after the second release.
    const std::string versioned = "/HotUpdate/" + VersionedName("1.0.1", "GameLib.dll") +
                                  "\n  Cache-Control: public, max-age=31536000, immutable\n";
    EXPECT_NE(headers.find(versioned), std::string::npos) << headers;
    for (const char* path : {"/GameConf/hotUpdateConf_1.0.0.json", "/HotUpdate/dll_1.0.1.json",
                             "/StreamingAssets/AssetBundles/base.bundle", "/StreamingAssets/game_logo.png"})
        EXPECT_NE(headers.find(std::string(path) + "\n  Cache-Control: no-cache\n"), std::string::npos) << path;
    // Every file of the tree has its rule, and the rules name nothing else.
    std::size_t blocks = 0;
    // A rule starts with its path at the beginning of a line, while its header line is indented,
    // so counting a line break followed by a slash counts the rules.
    for (std::size_t at = headers.find("\n/"); at != std::string::npos; at = headers.find("\n/", at + 1)) ++blocks;
    EXPECT_EQ(blocks, TreeOf(Site()).size());

    const std::string nginx = ReadText(Site() / "nginx_cache_rules.conf");
    EXPECT_NE(nginx.find("add_header Cache-Control \"public, max-age=31536000, immutable\";"), std::string::npos);
    EXPECT_NE(nginx.find("add_header Cache-Control \"no-cache\";"), std::string::npos);

    // A second release into the same folder keeps the first one's files, and their rules.
    source.settings["version"] = "1.0.2";
    // Only the release's version is raised, so the library gets a second file name while the one
    // from 1.0.1 stays in the folder and still needs its rule.
    PublishExample();
    EXPECT_NE(ReadText(Site() / "_headers").find(versioned), std::string::npos);
}

}  // namespace
}  // namespace bs::test
