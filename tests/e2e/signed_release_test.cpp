// Signed releases through the built program: keygen, publish --sign --package, boot. A
// package with the release key boots a signed release cold and warm, refuses each kind
// of file with one byte changed (on the server or in the data folder) with a line that
// names it, refuses an index it must not trust, and a package without the key boots as
// it always has.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

constexpr const char* kIndex = "GameConf/release_1.0.0.json";
constexpr const char* kSignature = "GameConf/release_1.0.0.json.sig";
constexpr int kStarted = 0;
constexpr int kHalted = 3;

void ChangeOneByte(const std::filesystem::path& file) {
    Bytes bytes = ReadBytes(file);
    ASSERT_GT(bytes.size(), 8u) << file;
    bytes[bytes.size() / 2] ^= 0x01;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SignedReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Bootshell({"keygen", "--out", keys.Path().string()}), 0) << Output();
        source.settings["sequence"] = 3;
        source.settings["published"] = "2024-05-01T12:00:00Z";
    }

    int Bootshell(const std::vector<std::string>& args) {
        return RunBootshell(args, work.Path() / "out.txt", work.Path() / "out.txt");
    }
    std::string Output() const { return ReadText(work.Path() / "out.txt"); }
    std::string PrivateKey() const { return (keys.Path() / "release_key_private.pem").string(); }

    void Publish(const std::vector<std::string>& extra = {}) {
        source.Save();
        std::vector<std::string> args = {"publish", source.Path().string(), "--out", server.Root().string(),
                                         "--package", package.Path().string(), "--cdn", server.BaseUrl()};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(Bootshell(args), 0) << Output();
    }
    void PublishSigned() { Publish({"--sign", PrivateKey()}); }

    // Boots; returns the exit status and leaves the log in `log` and the paths the
    // content server was asked for (leading slashes dropped) in `requested`.
    // With `until`, the run goes on until that condition holds (run's --until).
    int Boot(const std::string& until = {}) {
        const std::size_t before = server.RequestLog().size();
        const std::string logPath = (work.Path() / "run.log").string();
        std::vector<std::string> args = {"run", "--cdn", server.BaseUrl(), "--package", package.Path().string(),
                                         "--data", data.Path().string(), "--app-version", "1.0.0", "--log", logPath,
                                         "--fps", "0", "--timeout", kRunTimeoutSeconds};
        if (!until.empty()) args.insert(args.end(), {"--until", until});
        const int status = Bootshell(args);
        log = ReadText(logPath);
        requested.clear();
        const auto requests = server.RequestLog();
        for (std::size_t i = before; i < requests.size(); ++i)
            requested.insert(requests[i].substr(requests[i].find_first_not_of('/')));
        return status;
    }

    bool Logged(const std::string& text) const { return log.find(text) != std::string::npos; }
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> errors;
        for (const std::string& line : Lines(log))
            if (line.rfind("error\t", 0) == 0) errors.push_back(line);
        return errors;
    }
    // The one file below folder whose relative path starts with prefix.
    std::filesystem::path FileStarting(const std::filesystem::path& folder, const std::string& prefix) const {
        for (const auto& [path, bytes] : TreeOf(folder))
            if (path.rfind(prefix, 0) == 0) return folder / path;
        ADD_FAILURE() << "no file " << prefix << " below " << folder;
        return folder / prefix;
    }

    ContentServer server;
    ExampleSource source;
    TempDir keys;
    PackageFolder package;
    TempDir data;
    TempDir work;
    std::string log;
    std::set<std::string> requested;
};

TEST_F(SignedReleaseTest, KeygenWritesAnOwnerOnlyPrivateKeyAndNeverReplacesIt) {
    namespace fs = std::filesystem;
    const fs::perms mode = fs::status(PrivateKey()).permissions();
    EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::exists(keys.Path() / "release_key.pem"));
    const std::string before = ReadText(PrivateKey());
    EXPECT_EQ(Bootshell({"keygen", "--out", keys.Path().string()}), 1);
    EXPECT_NE(Output().find("already exists"), std::string::npos) << Output();
    EXPECT_EQ(ReadText(PrivateKey()), before);
}

TEST_F(SignedReleaseTest, BootsColdAndWarm) {
    PublishSigned();
    ASSERT_TRUE(std::filesystem::exists(package.Path() / "Android/release_key.pem"));

    EXPECT_EQ(Boot(), kStarted) << log;
    EXPECT_TRUE(Logged("release index accepted: GameConf/release_1.0.0.json sequence 3 published 2024-05-01T12:00:00Z"))
        << log;
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
    EXPECT_TRUE(requested.contains(kIndex) && requested.contains(kSignature));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});

    // Warm: the cached hot-update files and picture pass the same checks.
    EXPECT_EQ(Boot(), kStarted) << log;
    EXPECT_TRUE(Logged("缓存persistentDataPath中加载assembly：")) << log;
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// One byte changed in one kind of file: where, whether a boot warms the data folder first,
// and how the boot ends. Code, its manifest and configuration and the base bundle end
// the boot as their failed download would; a picture or the animation is left out; a
// damaged data-folder copy is fetched again from the server, which is checked in turn.
struct TamperCase {
    const char* name;
    enum Place { Server, DataFolder } place;
    const char* filePrefix;
    const char* refusedEntry;
    int status;
};

class SignedTamperTest : public SignedReleaseTest, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(SignedTamperTest, OneChangedByteIsRefusedWithItsLine) {
    const TamperCase& c = GetParam();
    PublishSigned();
    if (c.place == TamperCase::DataFolder) {
        ASSERT_EQ(Boot(), kStarted) << log;
        ChangeOneByte(FileStarting(data.Path(), c.filePrefix));
    } else {
        ChangeOneByte(FileStarting(server.Root(), c.filePrefix));
    }
    EXPECT_EQ(Boot(), c.status) << log;
    EXPECT_TRUE(Logged(std::string("release check failed: ") + c.refusedEntry)) << log;
    EXPECT_EQ(Logged("Example game 1.0.1 started"), c.status == kStarted) << log;
    if (c.place == TamperCase::DataFolder) {
        EXPECT_TRUE(std::any_of(requested.begin(), requested.end(),
                                [&](const std::string& path) { return path.rfind(c.refusedEntry, 0) == 0; }))
            << "the refused copy is fetched again";
        // The game does not wait for a background picture fetched again, so the run may
        // have ended before it was stored, or between storing it and saying so: unless
        // the good copy is in, one more run goes on until it is stored.
        const bool picture = c.refusedEntry == std::string("StreamingAssets/bg01.png");
        if (picture && !Logged("background downloaded again: ") &&
            ReadBytes(FileStarting(data.Path(), c.filePrefix)) != ReadBytes(server.Root() / c.refusedEntry)) {
            EXPECT_EQ(Boot("log:background downloaded again: "), kStarted) << log;
        }
        // And the copy that came instead is the good one.
        EXPECT_EQ(Boot(), kStarted) << log;
        EXPECT_FALSE(Logged("release check failed")) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SignedTamperTest,
    ::testing::Values(
        TamperCase{"Configuration", TamperCase::Server, "GameConf/hotUpdateConf_", "GameConf/hotUpdateConf_1.0.0.json",
                   kHalted},
        TamperCase{"Manifest", TamperCase::Server, "HotUpdate/dll_", "HotUpdate/dll_1.0.1.json", kHalted},
        TamperCase{"CodeOnTheServer", TamperCase::Server, "HotUpdate/1.0.1_MainCode", "HotUpdate/1.0.1_MainCode.dll_",
                   kHalted},
        TamperCase{"MetadataOnTheServer", TamperCase::Server, "HotUpdate/1.0.1_VelmAndroidJni",
                   "HotUpdate/1.0.1_VelmAndroidJni.dll_", kHalted},
        TamperCase{"BaseBundle", TamperCase::Server, "StreamingAssets/AssetBundles/base.bundle",
                   "StreamingAssets/AssetBundles/base.bundle", kHalted},
        TamperCase{"AnimationBundle", TamperCase::Server, "StreamingAssets/AssetBundles/bganimation",
                   "StreamingAssets/AssetBundles/bganimation.bundle", kStarted},
        TamperCase{"BackgroundPicture", TamperCase::Server, "StreamingAssets/bg01.png", "StreamingAssets/bg01.png",
                   kStarted},
        TamperCase{"Logo", TamperCase::Server, "StreamingAssets/game_logo.png", "StreamingAssets/game_logo.png",
                   kStarted},
        TamperCase{"CodeInTheDataFolder", TamperCase::DataFolder, "1.0.1_MainCode", "HotUpdate/1.0.1_MainCode.dll_",
                   kStarted},
        TamperCase{"PictureInTheDataFolder", TamperCase::DataFolder, "bg01.png", "StreamingAssets/bg01.png", kStarted},
        TamperCase{"AnimationInTheDataFolder", TamperCase::DataFolder, "bganimation",
                   "StreamingAssets/AssetBundles/bganimation.bundle", kStarted}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedReleaseTest, AMissingSignatureEndsTheBootBeforeTheConfiguration) {
    PublishSigned();
    std::filesystem::remove(server.Root() / kSignature);
    EXPECT_EQ(Boot(), kHalted) << log;
    EXPECT_TRUE(Logged("release check failed: GameConf/release_1.0.0.json.sig: not fetched: connectError")) << log;
    EXPECT_FALSE(requested.contains("GameConf/hotUpdateConf_1.0.0.json"));
}

TEST_F(SignedReleaseTest, ASignatureByAnotherKeyIsRefused) {
    PublishSigned();
    TempDir otherKeys;
    ASSERT_EQ(Bootshell({"keygen", "--out", otherKeys.Path().string()}), 0) << Output();
    // Whoever writes to the server signs with a key of their own; the package keeps the team's.
    TempDir otherPackage;
    ASSERT_EQ(Bootshell({"publish", source.Path().string(), "--out", server.Root().string(), "--package",
                         otherPackage.Path().string(), "--cdn", server.BaseUrl(), "--sign",
                         (otherKeys.Path() / "release_key_private.pem").string(), "--sequence", "4"}),
              0)
        << Output();
    EXPECT_EQ(Boot(), kHalted) << log;
    EXPECT_TRUE(Logged("release check failed: GameConf/release_1.0.0.json: the signature is not the release key's"))
        << log;
    EXPECT_FALSE(requested.contains("GameConf/hotUpdateConf_1.0.0.json"));
}

TEST_F(SignedReleaseTest, TheIndexOfAnotherApplicationVersionIsRefused) {
    PublishSigned();
    // Signed by the team, but for 1.0.2: served in place of 1.0.0's.
    source.settings["appVersion"] = "1.0.2";
    PublishSigned();
    std::filesystem::copy_file(server.Root() / "GameConf/release_1.0.2.json", server.Root() / kIndex,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(server.Root() / "GameConf/release_1.0.2.json.sig", server.Root() / kSignature,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Boot(), kHalted) << log;
    EXPECT_TRUE(Logged("release check failed: GameConf/release_1.0.0.json: it is the index of application version "
                       "\"1.0.2\", not of 1.0.0"))
        << log;
}

TEST_F(SignedReleaseTest, AnOlderReleaseIsRefusedOnceANewerOneWasAccepted) {
    PublishSigned();
    const Bytes oldIndex = ReadBytes(server.Root() / kIndex);
    const Bytes oldSignature = ReadBytes(server.Root() / kSignature);
    source.settings["sequence"] = 4;
    PublishSigned();
    EXPECT_EQ(Boot(), kStarted) << log;

    // The server (or a network attacker) goes back to sequence 3, validly signed.
    server.WriteFile(kIndex, oldIndex);
    server.WriteFile(kSignature, oldSignature);
    EXPECT_EQ(Boot(), kHalted) << log;
    EXPECT_TRUE(Logged("release check failed: GameConf/release_1.0.0.json: sequence 3 is older than the release this "
                       "device accepted, sequence 4: an older release replayed"))
        << log;
}

TEST_F(SignedReleaseTest, APackageWithoutTheKeyBootsUnsignedContentAsBefore) {
    Publish();
    EXPECT_FALSE(std::filesystem::exists(package.Path() / "Android/release_key.pem"));
    EXPECT_EQ(Boot(), kStarted) << log;
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
    EXPECT_FALSE(requested.contains(kIndex)) << "no index is asked for";
    EXPECT_FALSE(Logged("release")) << log;

    // Even a changed file on the server is only held to the checks of an unsigned boot:
    // a picture that no longer decodes is left out, and the game starts.
    ChangeOneByte(server.Root() / "StreamingAssets/game_logo.png");
    std::filesystem::remove_all(data.Path());
    EXPECT_EQ(Boot(), kStarted) << log;
    EXPECT_FALSE(Logged("release check failed")) << log;
}

}  // namespace
}  // namespace bs::test
