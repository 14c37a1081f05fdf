// The final line and the report's reason of a boot that halted name the file the
// stage failed on and where it came from, whatever the stage failed at: a fetch, a
// digest, a gzip member that would not unpack, code the script runtime would not load,
// a base bundle cut short. And a package folder that is not one is refused up front.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "tests/player/run_program_fixture.h"

namespace bs::test {
namespace {

class FailureLinesTest : public RunProgramTest {
protected:
    std::filesystem::path Manifest() const { return server.Root() / "HotUpdate" / "dll_1.0.1.json"; }

    // Serves `bytes` as the main assembly, under the name its digest gives, with the
    // manifest naming that digest: a file that passes its check and then must load.
    void ReplaceMainAssembly(const std::string& bytes) {
        const std::string digest = Md5Hex(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        nlohmann::json manifest = nlohmann::json::parse(ReadText(Manifest()));
        manifest["MainCode.dll.bytes"] = digest;
        WriteText(Manifest(), manifest.dump());
        WriteText(server.Root() / "HotUpdate" / ("1.0.1_MainCode.dll_" + digest + ".bytes"), bytes);
    }

    // Expects a halt at `stage` whose line and report name `file` and its address.
    void ExpectHaltNaming(const std::string& stage, const std::string& file, const std::string& says) {
        const std::string line = FinalLine();
        EXPECT_EQ(line.rfind("halted at the " + stage + " stage: ", 0), 0u) << Stderr();
        EXPECT_NE(line.find(file), std::string::npos) << line;
        EXPECT_NE(line.find(server.BaseUrl()), std::string::npos) << "no address: " << line;
        EXPECT_NE(line.find(says), std::string::npos) << line;
        EXPECT_EQ(line.find("no native host"), std::string::npos) << "the bridge's line, not the stage's: " << line;
        const auto report = Report();
        EXPECT_EQ(report["reason"]["stage"], stage);
        EXPECT_NE(report["reason"]["file"].get<std::string>().find(file), std::string::npos) << report["reason"];
        EXPECT_EQ(report["reason"]["error"], line.substr(line.find(": ") + 2));
    }
};

TEST_F(FailureLinesTest, AGzipMemberWithADamagedTrailerNamesItsFileAndAddress) {
    PublishExample();
    const std::filesystem::path file = PublishedFile("MainCode.dll");
    std::string bytes = ReadText(file);
    ASSERT_GT(bytes.size(), 8u);
    bytes.replace(bytes.size() - 4, 4, std::string(4, '\0'));  // ISIZE: 0 bytes
    WriteText(file, bytes);
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0"), 3) << Stderr();
    ExpectHaltNaming("code", file.filename().string(), "trailer gives");
}

TEST_F(FailureLinesTest, CodeTheScriptRuntimeCannotLoadNamesItsFileAndAddress) {
    source.settings["isCompress"] = false;
    source.settings["isEncode"] = false;
    PublishExample();
    ReplaceMainAssembly("this is not a chunk of code ((");
    EXPECT_EQ(Run(server.BaseUrl(), "1.0.0"), 3) << Stderr();
    ExpectHaltNaming("code", "_MainCode.dll_", "MainCode");
}

TEST_F(FailureLinesTest, ABaseBundleCutShortIsTheReasonNotTheBridgesLastLine) {
    PublishExample();
    const std::filesystem::path bundle = server.Root() / "StreamingAssets" / "AssetBundles" / "base.bundle";
    const std::string bytes = ReadText(bundle);
    for (const std::size_t keep : {std::size_t{0}, bytes.size() / 2}) {
        SCOPED_TRACE(keep);
        WriteText(bundle, bytes.substr(0, keep));
        EXPECT_EQ(Run(server.BaseUrl(), "1.0.0"), 3) << Stderr();
        const std::string line = FinalLine();
        EXPECT_EQ(line.rfind("halted at the game stage: ", 0), 0u) << Stderr();
        EXPECT_NE(line.find("base.bundle"), std::string::npos) << line;
        EXPECT_EQ(line.find("no native host"), std::string::npos) << line;
        EXPECT_EQ(Report()["reason"]["file"], "base.bundle");
    }
}

TEST_F(FailureLinesTest, APackageFolderThatIsMissingOrHoldsNoPackageIsRefused) {
    PublishExample();
    const TempDir empty;
    WriteText(work.Path() / "a file", "x");
    struct Case {
        std::string folder;
        const char* says;
    };
    const Case cases[] = {
        {(work.Path() / "pakage").string(), "no such folder"},
        {(work.Path() / "a file").string(), "is not a folder"},
        {empty.Path().string(), "holds no package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(Bootshell({"run", "--cdn", server.BaseUrl(), "--package", c.folder, "--data",
                             (work.Path() / "data").string(), "--timeout", kRunTimeoutSeconds}),
                  1);
        EXPECT_NE(Stderr().find("--package " + c.folder + ": " + c.says), std::string::npos) << Stderr();
    }
    EXPECT_TRUE(server.RequestLog().empty()) << "refused before the boot";
}

}  // namespace
}  // namespace bs::test
