// Publishing patches from the releases a tree already holds: which patches, what their
// index says, that they apply to the older copies, and that publishing stays
// deterministic and signed releases cover them.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "platform/gzip.h"
#include "platform/patch.h"
#include "platform/signature.h"
#include "player/publish/publish.h"
#include "player/publish/publish_error.h"
#include "tests/support/bytes/random_bytes.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

using publish::Publish;
using publish::PublishOptions;

// A comment of text that does not compress well (six bits a character).
std::string NoiseComment(std::size_t size, unsigned seed) {
    // 64 characters, none of them a line break, so the noise stays inside one Lua comment and the
    // code keeps its meaning. The standard fixes the sequence of mt19937, so a seed gives the same
    // text on every platform.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(seed);
    std::string text = "\n-- ";
    for (std::size_t i = 0; i < size; ++i) text += kAlphabet[random() % 64];
    return text + "\n";
}

// Each test has one source folder, whose edits and settings carry over from one publish to the
// next, and one output folder. Publishing repeatedly to the same site builds up the earlier
// releases that patches start from.
class PublishPatchesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A base bundle large enough that one changed template is worth a patch.
        const Bytes picture = RandomBytes(40000, 3);
        // An ofstream does not create folders. The stream below is a temporary, so the file is
        // flushed and closed by the end of that statement, before any publish reads it.
        std::filesystem::create_directories(source.Path() / "bundles/base/pictures");
        std::ofstream(source.Path() / "bundles/base/pictures/big.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
    // Leaves patchVersions and previousTrees at their defaults. Another site name gives a separate
    // tree that shares nothing with the first but the source.
    PublishOptions Options(const std::string& site = "site") const {
        PublishOptions options;
        options.sourceFolder = source.Path().string();
        options.outputFolder = (out.Path() / site).string();
        options.cdn = "http://cdn.test/";
        return options;
    }
    // Moves both versions together and saves them before publishing. Other settings stay as the
    // test left them, so a test that needs one, such as "mainversion", sets it before the call.
    publish::PublishSummary PublishVersion(const std::string& version, const PublishOptions& options) {
        source.settings["version"] = version;
        source.settings["bundlesversion"] = version;
        source.Save();
        return Publish(options);
    }
    void ChangeMainCode(const std::string& tail) {
        WriteText(source.Path() / "code/MainCode.lua", ReadText(source.Path() / "code/MainCode.lua") + tail);
    }
    // Adds one line break per call, so repeated calls give a different bundle each time while the
    // 40,000 random bytes beside the template stay the same.
    void ChangeBaseBundle() {
        WriteText(source.Path() / "bundles/base/Game.prefab", ReadText(source.Path() / "bundles/base/Game.prefab") + "\n");
    }
    std::filesystem::path Site(const std::string& site = "site") const { return out.Path() / site; }
    // The index is named after "version", even when the files it lists are named after a different
    // "mainversion".
    nlohmann::json Index(const std::string& version, const std::string& site = "site") const {
        return nlohmann::json::parse(ReadText(Site(site) / ("HotUpdate/patches_" + version + ".json")));
    }
    // The content a device holds once it has checked a stored file.
    static Bytes Content(const Bytes& stored, const std::string& digest) {
        // The digest is that of the plain content. Stored bytes that already match it are plain;
        // otherwise the file is taken to be gzip and unpacked.
        return Md5Hex(stored) == digest ? stored : GunzipMember(stored);
    }
    // Which changed files the index patches, from which version: "MainCode.dll<-1.0.1".
    // (A file that did not change but is named after the new version gets a patch from
    // the same bytes under the earlier name: IdentityRoutes.)
    static std::vector<std::string> Routes(const nlohmann::json& index) {
        std::vector<std::string> routes;
        for (const auto& entry : Changed(index)) {
            const std::string file = entry["file"];
            // "HotUpdate/1.0.2_MainCode.dll_<md5>.bytes" loses everything up to the first
            // underscore, and the next line cuts at the following one, leaving "MainCode.dll". The
            // base bundle's path has no underscore and comes through whole. The order of the index
            // is kept, so tests that compare routes check that too.
            const std::string name = file.starts_with("HotUpdate/") ? file.substr(file.find('_') + 1) : file;
            routes.push_back(name.substr(0, name.find('_')) + "<-" + entry["fromVersion"].get<std::string>());
        }
        return routes;
    }
    // An entry whose starting digest equals its target's describes the same bytes under a new
    // name; those are left to IdentityRoutes.
    static nlohmann::json Changed(const nlohmann::json& index) {
        nlohmann::json changed = nlohmann::json::array();
        for (const auto& entry : index["patches"])
            if (entry["from"] != entry["md5"]) changed.push_back(entry);
        return changed;
    }
    // The unchanged files renamed by the new version: "GameLib.dll<-HotUpdate/1.0.1_GameLib.dll_<md5>.bytes".
    static std::vector<std::string> IdentityRoutes(const nlohmann::json& index) {
        std::vector<std::string> routes;
        for (const auto& entry : index["patches"]) {
            if (entry["from"] != entry["md5"]) continue;
            const std::string file = entry["file"];
            const std::string name = file.substr(file.find('_') + 1);
            // fromFile is the full path of the earlier stored copy, so unlike Routes this tells
            // which release's copy a patch starts from.
            routes.push_back(name.substr(0, name.find('_')) + "<-" + entry["fromFile"].get<std::string>());
        }
        return routes;
    }

    ExampleSource source;
    TempDir out;
};

TEST_F(PublishPatchesTest, PatchesWhatChangedFromTheEarlierReleaseAndTheyApply) {
    PublishVersion("1.0.1", Options());
    // Taken before the second publish because the base bundle keeps its path and is overwritten.
    // The patches are later applied to these older bytes.
    const auto before = TreeOf(Site());
    ChangeMainCode("\n-- fixed\n");
    ChangeBaseBundle();
    const auto summary = PublishVersion("1.0.2", Options());

    const nlohmann::json index = Index("1.0.2");
    EXPECT_EQ(index["version"], "1.0.2");
    EXPECT_EQ(Routes(index), (std::vector<std::string>{"StreamingAssets/AssetBundles/base.bundle<-1.0.1", "MainCode.dll<-1.0.1"}));
    const auto after = TreeOf(Site());
    // Goes through all the patches, those of files that were merely renamed included.
    for (const auto& entry : index["patches"]) {
        const std::string file = entry["file"], from = entry["from"], patchPath = entry["patch"];
        SCOPED_TRACE(file);
        // The older copy: the versioned file of 1.0.1, or the base bundle the tree held.
        Bytes base;
        // The first condition finds the base bundle, whose path is the same in both releases. The
        // second finds a versioned file by the digest at the end of its name, since the new name
        // begins with 1.0.2 and is not in the older tree.
        for (const auto& [path, bytes] : before)
            if (path == file || (path.starts_with("HotUpdate/1.0.1_") && path.ends_with("_" + from + ".bytes")))
                base = Content(bytes, from);
        // If no older copy was found, base is still empty and the digest differs, which stops the
        // test before a patch is applied to nothing.
        ASSERT_EQ(Md5Hex(base), from);
        ASSERT_TRUE(after.count(patchPath));
        const Bytes& patch = after.at(patchPath);
        EXPECT_EQ(entry["patchSize"], patch.size());
        EXPECT_EQ(entry["patchMd5"], Md5Hex(patch));
        // Doubling the patch avoids the rounding of a division: 50 bytes against 101 passes as 100
        // < 101, while 101 / 2 would round down to 50 and fail. The file's size here is its stored
        // size, not that of its unpacked content.
        EXPECT_LT(patch.size() * 2, after.at(file).size()) << "a patch is kept only under half the file";
        const PatchedResult result =
            ApplyPatchWithDigest(base, patch, entry["size"].get<std::uint64_t>(), DigestStream::Kind::Md5, nullptr);
        EXPECT_EQ(result.digestHex, entry["md5"]);
        EXPECT_EQ(result.size, entry["size"].get<std::uint64_t>());
        // A device that downloads the whole file must end up with the same content as one that
        // applies the patch.
        EXPECT_EQ(Md5Hex(Content(after.at(file), entry["md5"])), entry["md5"]);
    }
    // Patches are as immutable as the versioned files; their index is revalidated like the manifest.
    const std::string headers = ReadText(Site() / "_headers");
    for (const auto& entry : index["patches"])
        EXPECT_NE(headers.find("/" + entry["patch"].get<std::string>() + "\n  Cache-Control: public, max-age=31536000, immutable\n"),
                  std::string::npos);
    EXPECT_NE(headers.find("/HotUpdate/patches_1.0.2.json\n  Cache-Control: no-cache\n"), std::string::npos);
    // back() on an empty list is undefined, so the test has to stop here if there are no notes.
    ASSERT_FALSE(summary.notes.empty());
    // The base bundle and MainCode, and the two files that only changed their names.
    EXPECT_NE(summary.notes.back().find("patches from 1.0.1: 4 of 4 kept"), std::string::npos) << summary.notes.back();
}

TEST_F(PublishPatchesTest, PatchesAndTheirIndexAreTheSameForTheSameInput) {
    std::map<std::string, Bytes> first;
    for (const char* site : {"a", "b"}) {
        // Writes the file again with the same bytes, so just its modification time moves. The
        // second tree must come out equal in spite of that.
        ChangeMainCode("");
        PublishVersion("1.0.1", Options(site));
        const std::string code = ReadText(source.Path() / "code/MainCode.lua");
        ChangeMainCode("\n-- fixed\n");
        ChangeBaseBundle();
        PublishVersion("1.0.2", Options(site));
        // The first pass fills the reference tree, and the second is compared with it, path by
        // path and byte by byte.
        if (first.empty()) first = TreeOf(Site(site));
        else EXPECT_EQ(TreeOf(Site(site)), first);
        // Back to 1.0.1's sources for the second tree.
        WriteText(source.Path() / "code/MainCode.lua", code);
        const std::string prefab = ReadText(source.Path() / "bundles/base/Game.prefab");
        // Drops exactly the one line break that ChangeBaseBundle added. Left in, the second tree's
        // 1.0.1 would start from a different bundle. The version needs no reset, as PublishVersion
        // sets it.
        WriteText(source.Path() / "bundles/base/Game.prefab", prefab.substr(0, prefab.size() - 1));
    }
}

TEST_F(PublishPatchesTest, APatchNotUnderHalfTheFileIsLeftOut) {
    PublishVersion("1.0.1", Options());
    // 30,000 characters of six bits carry about 22,500 bytes that the older copy does not have. A
    // patch must bring them all, so it cannot get under half of the file.
    ChangeMainCode(NoiseComment(30000, 9));
    const auto summary = PublishVersion("1.0.2", Options());
    EXPECT_EQ(Routes(Index("1.0.2")), std::vector<std::string>{});
    // Looks in the tree as well as the index: a rejected patch must not stay behind as a file that
    // nothing refers to.
    for (const auto& [path, bytes] : TreeOf(Site()))
        EXPECT_FALSE(path.starts_with("HotUpdate/MainCode.dll_") && path.ends_with(".patch")) << path;
    // The three candidates are MainCode and the two files that changed their names. The base
    // bundle is not among them, as neither its content nor its path changed.
    EXPECT_NE(summary.notes.back().find("2 of 3 kept"), std::string::npos) << summary.notes.back();
}

TEST_F(PublishPatchesTest, PatchesFromTheLastFewVersionsOfTheTreeAndOfPreviousTrees) {
    PublishVersion("1.0.1", Options());
    ChangeMainCode("\n-- one\n");
    PublishVersion("1.0.2", Options());
    ChangeMainCode("\n-- two\n");
    PublishVersion("1.0.10", Options());  // version order, not text order: after 1.0.2
    // This edit is not published yet. Each case below publishes it as 1.0.11 from the same three
    // earlier releases.
    ChangeMainCode("\n-- three\n");

    struct Case {
        const char* what;
        int versions;  // -1: the default
        bool fromPrevious;
        std::vector<std::string> routes;
    };
    const Case cases[] = {
        {"the default: the last three", -1, false, {"MainCode.dll<-1.0.10", "MainCode.dll<-1.0.2", "MainCode.dll<-1.0.1"}},
        {"only the last", 1, false, {"MainCode.dll<-1.0.10"}},
        {"none", 0, false, {}},
        {"from a tree given with --previous", 2, true, {"MainCode.dll<-1.0.10", "MainCode.dll<-1.0.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The position in the table makes the folder name unique, from next0 to next3. It relies
        // on c being a reference into the array, not a copy.
        const std::string site = std::string("next") + std::to_string(&c - cases);
        // Each case works on its own copy, so the 1.0.11 of one case does not become history for
        // the next. The --previous case starts with no site folder and finds the releases in the
        // original tree.
        if (!c.fromPrevious) std::filesystem::copy(Site(), Site(site), std::filesystem::copy_options::recursive);
        PublishOptions options = Options(site);
        // As an option, -1 stands for the default of three versions; as a setting in the source
        // the same number is refused, as the last test shows.
        options.patchVersions = c.versions;
        if (c.fromPrevious) options.previousTrees = {Site().string()};
        PublishVersion("1.0.11", options);
        // With patches turned off no index is written, not even an empty one, so there is nothing
        // to read routes from.
        if (c.versions == 0) {
            EXPECT_FALSE(std::filesystem::exists(Site(site) / "HotUpdate/patches_1.0.11.json"));
            continue;
        }
        // Newest release first. Sorted as text, 1.0.10 would come before 1.0.2 and the case that
        // keeps two versions could pick the wrong ones.
        EXPECT_EQ(Routes(Index("1.0.11", site)), c.routes);
    }
}

TEST_F(PublishPatchesTest, TheBaseBundleIsPatchedFromTheCopiesTheReleaseHistorySaved) {
    PublishVersion("1.0.1", Options());
    ChangeBaseBundle();
    PublishVersion("1.0.2", Options());
    ChangeBaseBundle();
    PublishVersion("1.0.3", Options());
    const std::string bundle = "StreamingAssets/AssetBundles/base.bundle";
    const nlohmann::json index = Index("1.0.3");
    // The bundle has one path for all releases, so the tree itself serves just the latest. A route
    // from 1.0.1 is possible because that release's bundle was saved before 1.0.2 replaced it.
    EXPECT_EQ(Routes(index), (std::vector<std::string>{bundle + "<-1.0.2", bundle + "<-1.0.1"}));
    // Each patch starts from its own release's bundle, not from the one the tree served last.
    const nlohmann::json changed = Changed(index);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_NE(changed[0]["from"], changed[1]["from"]);
    // Compared with the stored bytes directly, without the unpacking that Content does for
    // versioned files.
    EXPECT_EQ(changed[0]["md5"], Md5Hex(ReadBytes(Site() / bundle)));
}

TEST_F(PublishPatchesTest, ANewMainversionPatchesFromTheSameVersionPublishedBefore) {
    PublishVersion("1.0.1", Options());
    ChangeMainCode("\n-- fixed\n");
    // Must come before the publish, which sets only the other two versions. The release is again
    // 1.0.1, but its files are now named after 1.0.1.1.
    source.settings["mainversion"] = "1.0.1.1";
    PublishVersion("1.0.1", Options());
    const nlohmann::json index = Index("1.0.1");
    EXPECT_EQ(Routes(index), std::vector<std::string>{"MainCode.dll<-1.0.1"});
    // One entry in all: the files that did not change get no patch here, unlike in a publish under
    // a new version.
    ASSERT_EQ(index["patches"].size(), 1u);
    EXPECT_TRUE(index["patches"][0]["file"].get<std::string>().starts_with("HotUpdate/1.0.1.1_MainCode.dll_"));
}

TEST_F(PublishPatchesTest, AFileThatOnlyChangedItsNameIsPatchedFromEveryEarlierName) {
    PublishVersion("1.0.1", Options());
    // Nothing but the version changes here, so GameLib is now stored under two names with the same
    // digest, one for each release.
    PublishVersion("1.0.2", Options());
    ChangeMainCode("\n-- fixed\n");
    PublishVersion("1.0.3", Options());
    const nlohmann::json index = Index("1.0.3");
    const auto tree = TreeOf(Site());
    const auto digests = nlohmann::json::parse(ReadText(Site() / "HotUpdate/dll_1.0.1.json"));
    const std::string gameLib = digests["GameLib.dll.bytes"];
    // One patch for the same bytes, offered from each release's copy of them.
    std::vector<std::string> expected;
    for (const char* version : {"1.0.2", "1.0.1"})
        expected.push_back("GameLib.dll<-HotUpdate/" + std::string(version) + "_GameLib.dll_" + gameLib + ".bytes");
    std::vector<std::string> gameLibRoutes;
    // A set, so that entries which share a patch file collapse into one. Two routes and a single
    // path show that the patch is stored once.
    std::set<std::string> patches;
    for (const std::string& route : IdentityRoutes(index))
        if (route.starts_with("GameLib.dll<-")) gameLibRoutes.push_back(route);
    for (const auto& entry : index["patches"])
        if (entry["file"].get<std::string>().find("_GameLib.dll_") != std::string::npos) patches.insert(entry["patch"]);
    EXPECT_EQ(gameLibRoutes, expected);
    ASSERT_EQ(patches.size(), 1u);
    // Either earlier copy would do as the base, since their content is the same. Applying the
    // patch must give back exactly these bytes, hence base.size() as the expected size.
    const Bytes base = Content(tree.at("HotUpdate/1.0.1_GameLib.dll_" + gameLib + ".bytes"), gameLib);
    EXPECT_EQ(ApplyPatchWithDigest(base, tree.at(*patches.begin()), base.size(), DigestStream::Kind::Md5, nullptr).digestHex,
              gameLib);
    // The bytes are all in the older copy already, so the patch must stay tiny and not carry the
    // file's content.
    EXPECT_LT(tree.at(*patches.begin()).size(), 64u);
}

TEST_F(PublishPatchesTest, AFirstReleaseWritesNoPatchIndex) {
    PublishVersion("1.0.1", Options());
    PublishVersion("1.0.1", Options());  // republished: its own version is no earlier release
    EXPECT_FALSE(std::filesystem::exists(Site() / "HotUpdate/patches_1.0.1.json"));
}

TEST_F(PublishPatchesTest, TheSignedReleaseIndexCoversThePatchIndexAndThePatches) {
    const SigningKeyPair keyPair = GenerateSigningKey();
    // The private key lives outside both the source and the output folder, so it cannot end up in
    // the published tree.
    TempDir keys;
    WriteText(keys.Path() / "private.pem", keyPair.privatePem);
    source.settings["published"] = "2024-05-01T12:00:00Z";
    PublishOptions options = Options();
    options.signingKey = (keys.Path() / "private.pem").string();
    PublishVersion("1.0.1", options);
    ChangeMainCode("\n-- fixed\n");
    PublishVersion("1.0.2", options);

    const auto tree = TreeOf(Site());
    // The name holds neither of the published versions, so both publishes write the same file.
    // What is read here is the one from 1.0.2, the first release with patches to cover.
    const Bytes indexBytes = tree.at("GameConf/release_1.0.0.json");
    // The signature is checked over the exact stored bytes, and the JSON is then parsed from those
    // same bytes. Parsing and writing it out again could change the layout and break the match.
    EXPECT_TRUE(SignatureValid(keyPair.publicPem, indexBytes, tree.at("GameConf/release_1.0.0.json.sig")));
    const auto files = nlohmann::json::parse(indexBytes.begin(), indexBytes.end())["files"];
    std::vector<std::string> covered = {"HotUpdate/patches_1.0.2.json"};
    const nlohmann::json index = Index("1.0.2");
    for (const auto& entry : index["patches"]) covered.push_back(entry["patch"]);
    // Without this count, an index that lost its patches would shorten the list and the loop below
    // would still pass.
    ASSERT_EQ(covered.size(), 4u);  // MainCode's, and GameLib's and VelmAndroidJni's under their new names
    for (const std::string& path : covered) {
        SCOPED_TRACE(path);
        // Checked first because reading a missing key from a constant JSON object is undefined.
        ASSERT_TRUE(files.contains(path));
        // The release index records SHA-256 and size of each file as stored, whereas the patch
        // index uses MD5.
        EXPECT_EQ(files[path]["sha256"], Sha256Hex(tree.at(path)));
        EXPECT_EQ(files[path]["size"], tree.at(path).size());
    }
}

TEST_F(PublishPatchesTest, ANegativePatchVersionsIsRefused) {
    // Set in the source's settings and not in PublishOptions, so it is the reading of the settings
    // that must refuse it, with a message that names the field.
    source.settings["patchVersions"] = -1;
    source.Save();
    try {
        Publish(Options());
        FAIL() << "published";
    } catch (const publish::PublishError& e) {
        EXPECT_NE(std::string(e.what()).find("\"patchVersions\" must be 0 or more"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace bs::test
