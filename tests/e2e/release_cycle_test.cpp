// A game's life on a content server, through the built program: publish a version, boot
// cold and warm, publish a new main assembly, then a new version, booting after each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/publish/example_source.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

using Paths = std::set<std::string>;

class ReleaseCycleTest : public ::testing::Test {
protected:
    // Runs the program; its output goes to files of the work folder. The exit status,
    // or -1 when it did not exit normally.
    int Bootshell(const std::vector<std::string>& args) {
        return RunBootshell(args, work.Path() / "stdout.txt", work.Path() / "stderr.txt");
    }

    std::string Output() const {
        return ReadText(work.Path() / "stdout.txt") + ReadText(work.Path() / "stderr.txt");
    }

    void PublishRelease() {
        source.Save();
        ASSERT_EQ(Bootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl())),
                  0)
            << Output();
    }

    // Boots with the test's folders; returns the content-server paths it requested
    // (repeated slashes collapsed) and leaves the log in `log`.
    Paths Boot() {
        const std::size_t before = server.RequestLog().size();
        const std::string logPath = (work.Path() / "run.log").string();
        const int status = Bootshell(RunArguments(
            {.cdn = server.BaseUrl(), .package = package.Path().string(), .data = data.Path().string(), .log = logPath}));
        log = ReadText(logPath);
        EXPECT_EQ(status, 0) << Output() << log;
        Paths paths;
        const auto requests = server.RequestLog();
        for (std::size_t i = before; i < requests.size(); ++i) {
            std::string path = requests[i];
            path.erase(0, path.find_first_not_of('/'));
            paths.insert(path);
        }
        return paths;
    }

    bool Logged(const std::string& text) const { return log.find(text) != std::string::npos; }
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> errors;
        std::istringstream in(log);
        // A run without --host has no native activity, which the bridge logs once.
        for (std::string line; std::getline(in, line);)
            if (line.find("\terror\t") != std::string::npos && line.find("no native host is attached") == std::string::npos)
                errors.push_back(line);
        return errors;
    }

    // Every file the publication put on the server, but for what an earlier boot
    // cached by a name that did not change.
    Paths PublishedFiles(const std::string& version) const {
        Paths paths;
        for (const auto& [path, bytes] : TreeOf(server.Root())) {
            const bool hotUpdate = path.rfind("HotUpdate/", 0) == 0;
            if (!hotUpdate || path.find("HotUpdate/" + version + "_") == 0 || path == "HotUpdate/dll_" + version + ".json")
                paths.insert(path);
        }
        return paths;
    }

    std::string VersionedName(const std::string& version, const std::string& name, const std::string& manifest) {
        const auto digests = nlohmann::json::parse(ReadText(server.Root() / ("HotUpdate/dll_" + manifest + ".json")));
        return "HotUpdate/" + version + "_" + name + "_" + digests[name + ".bytes"].get<std::string>() + ".bytes";
    }

    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data;
    TempDir work;
    std::string log;
};

TEST_F(ReleaseCycleTest, ColdWarmNewMainAssemblyNewVersion) {
    // What the boot sequence fetches at every start.
    const Paths everyStart = {"GameConf/hotUpdateConf_1.0.0.json", "HotUpdate/dll_1.0.1.json",
                              "StreamingAssets/game_logo.png", "StreamingAssets/AssetBundles/base.bundle"};

    // Cold: everything published is fetched; each hot-update file passed its digest test.
    PublishRelease();
    EXPECT_EQ(Boot(), PublishedFiles("1.0.1"));
    EXPECT_TRUE(Logged("LoadMetadataForAOTAssemblyFromWeb:VelmAndroidJni.dll. mode:SuperSet ret:OK")) << log;
    EXPECT_TRUE(Logged("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionGameLib.dll.bytes   assemblyVersion:1.0.1"));
    EXPECT_TRUE(Logged("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionMainCode.dll.bytes   assemblyVersion:1.0.1"));
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});

    // Warm: only what every start fetches.
    EXPECT_EQ(Boot(), everyStart);
    EXPECT_TRUE(Logged("Example game 1.0.1 started")) << log;

    // A new main assembly under its own version: only it is downloaded besides.
    std::string mainCode = ReadText(source.Path() / "code/MainCode.lua");
    mainCode.replace(mainCode.find("\"1.0.1\""), 7, "\"1.0.1.1\"");
    WriteText(source.Path() / "code/MainCode.lua", mainCode);
    source.settings["mainversion"] = "1.0.1.1";
    PublishRelease();
    Paths expected = everyStart;
    expected.insert(VersionedName("1.0.1.1", "MainCode.dll", "1.0.1"));
    EXPECT_EQ(Boot(), expected);
    EXPECT_TRUE(Logged("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionMainCode.dll.bytes   assemblyVersion:1.0.1.1"));
    EXPECT_TRUE(Logged("Example game 1.0.1.1 started")) << log;
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});

    // A new version: every hot-update file of it is obtained and checked again. Their
    // bytes did not change, only their names: each is rebuilt from the copy the data
    // folder holds by a patch of a few bytes, and stored as the download would store it.
    source.settings["version"] = "1.0.2";
    source.settings["bundlesversion"] = "1.0.2";
    source.settings.erase("mainversion");
    PublishRelease();
    const Paths newVersion = Boot();
    Paths patched{"GameConf/hotUpdateConf_1.0.0.json", "HotUpdate/dll_1.0.2.json", "HotUpdate/patches_1.0.2.json",
                  "StreamingAssets/game_logo.png", "StreamingAssets/AssetBundles/base.bundle"};
    for (const char* name : {"VelmAndroidJni.dll", "GameLib.dll", "MainCode.dll"}) {
        const std::string file = VersionedName("1.0.2", name, "1.0.2");
        const std::string digest = file.substr(file.rfind('_') + 1, 32);
        patched.insert("HotUpdate/" + std::string(name) + "_" + digest + "_from_" + digest + ".patch");
        EXPECT_EQ(ReadText(data.Path() / file.substr(std::string("HotUpdate/").size())), ReadText(server.Root() / file))
            << file;
    }
    EXPECT_EQ(newVersion, patched);
    EXPECT_TRUE(Logged("LoadMetadataForAOTAssemblyFromWeb Finish  .hotUpdateData.version:1.0.2 .aotversion:1.0.2"));
    EXPECT_TRUE(Logged("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionGameLib.dll.bytes   assemblyVersion:1.0.2"));
    EXPECT_TRUE(Logged("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionMainCode.dll.bytes   assemblyVersion:1.0.2"));
    EXPECT_TRUE(Logged("Example game 1.0.1.1 started")) << "the new version carries the changed main code";
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// `run` without --cdn and --package publishes, serves and boots the bundled example.
TEST_F(ReleaseCycleTest, RunWithoutAddressesBootsTheBundledExample) {
    const std::string logPath = (work.Path() / "run.log").string();
    EXPECT_EQ(Bootshell({"run", "--data", data.Path().string(), "--log", logPath, "--fps", "0", "--timeout",
                         kRunTimeoutSeconds}),
              0)
        << Output();
    EXPECT_NE(ReadText(logPath).find("Example game 1.0.1 started"), std::string::npos) << ReadText(logPath);
    EXPECT_NE(Output().find("served at http://127.0.0.1:"), std::string::npos) << Output();
}

}  // namespace
}  // namespace bs::test
