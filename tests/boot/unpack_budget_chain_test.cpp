// The whole chain with files large enough to be worked on as they arrive, under the
// process's bound on the bytes they hold: with room for all of them, with room for none
// (each file waits until it is the first its stage consumes, so files asked ahead for a
// later stage fill the budget while a stage waits on its own), and with room for none
// but a reserve for files asked ahead (the code stage's assemblies are caught up from
// their partial files and compiled while the metadata stage waits). Either way every
// file is handed over, in the order and with the lines and keys of the stages, and the
// code stage halts where it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fetch/unpack_budget.h"
#include "platform/digest.h"
#include "platform/gzip.h"
#include "tests/boot/hot_update_fixture.h"
#include "tests/support/bytes/random_bytes.h"

namespace bs::test {
namespace {
namespace budget_chain {

// Packs to about its own size: far more than a piece, so it streams.
Bytes LargeImage(const std::string& assemblyName, unsigned seed) {
    const Bytes noise = RandomBytes(300 * 1024, seed);
    return MetaImage(assemblyName, std::string(noise.begin(), noise.end()));
}

Bytes LargeAssembly(const std::string& className, unsigned seed) {
    std::string text = "local " + className + " = {}\nfunction " + className + ":Marker() return '" + className +
                       "' end\n--[[\n";
    for (std::uint8_t b : RandomBytes(200 * 1024, seed)) text += "0123456789abcdef"[b % 16];
    text += "\n]]\nreturn { " + className + " = " + className + " }\n";
    return ToBytes(text);
}

// Fails to compile at its second line, past a comment that makes it stream.
Bytes BrokenAssembly(unsigned seed) {
    std::string text = "local Broken = {\nreturn Broken\n--[[\n";
    for (std::uint8_t b : RandomBytes(200 * 1024, seed)) text += "0123456789abcdef"[b % 16];
    return ToBytes(text + "\n]]\n");
}

struct BudgetCase {
    const char* label;
    std::size_t limit;
    std::size_t aheadReserve;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.label; }

class UnpackBudgetChainTest : public ShellFixture, public ::testing::WithParamInterface<BudgetCase> {
protected:
    UnpackBudgetChainTest()
        : budget_(std::make_shared<UnpackBudget>(GetParam().limit, GetParam().aheadReserve)),
          replaced_(UnpackBudget::ReplaceShared(budget_)) {}
    ~UnpackBudgetChainTest() override { UnpackBudget::ReplaceShared(replaced_); }

    const std::shared_ptr<UnpackBudget> budget_;

    // Publishes one metadata image and `code` (name, bytes) as the stages' files, with the
    // manifest's digests: `served` replaces what the server holds for a name.
    void PublishCode(const std::vector<std::pair<std::string, Bytes>>& code,
                     const std::map<std::string, Bytes>& served = {}) {
        std::string conf = R"({"version":"1.1","isCompress":true,"aotWebDlls":["System.dll"],"hotfixDlls":[)";
        std::string manifest = "{";
        const auto publish = [&](const std::string& name, const Bytes& bytes) {
            manifest += "\"" + name + ".bytes\":\"" + Md5Hex(bytes) + "\",";
            const auto replaced = served.find(name);
            server.WriteFile("HotUpdate/" + VersionedFileName("1.1", name, Md5Hex(bytes)),
                             GzipMember(replaced != served.end() ? replaced->second : bytes));
        };
        publish("System.dll", LargeImage("System.dll", 1));
        for (std::size_t i = 0; i < code.size(); ++i) {
            publish(code[i].first, code[i].second);
            conf += (i ? ",\"" : "\"") + code[i].first + "\"";
        }
        conf += "]}";
        const Bytes jni = MetaImage("VelmAndroidJni.dll");
        manifest += "\"VelmAndroidJni.dll.bytes\":\"" + Md5Hex(jni) + "\"}";
        server.WriteFile("GameConf/hotUpdateConf_1.0.0.json", conf);
        server.WriteFile("HotUpdate/dll_1.1.json", manifest);
        PutFile(packageFolder.Path() / "Android" / VersionedFileName("1.1", "VelmAndroidJni.dll", Md5Hex(jni)),
                GzipMember(jni));
    }
    bool Loaded(const std::string& name) { return Loader()->Boot().hotUpdateAss.contains(name); }

    // Where in the log the first line starting with `text` is; the end when none.
    std::size_t LineAt(const std::string& text) const {
        const std::vector<std::string> lines = log.Messages();
        return static_cast<std::size_t>(
            std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(text, 0) == 0; }) -
            lines.begin());
    }

private:
    std::shared_ptr<UnpackBudget> replaced_;
};

TEST_P(UnpackBudgetChainTest, HandsOverEveryFileInTheStagesOrder) {
    const std::vector<std::string> images{"System.dll", "System.Core.dll", "mscorlib.dll"};
    const std::vector<std::string> code{"GameLib.dll", "Game.dll"};
    std::string conf = R"({"version":"1.1","isCompress":true,"aotWebDlls":[)";
    std::string manifest = "{";
    const auto publish = [&](const std::string& name, const Bytes& bytes) {
        manifest += "\"" + name + ".bytes\":\"" + Md5Hex(bytes) + "\",";
        server.WriteFile("HotUpdate/" + VersionedFileName("1.1", name, Md5Hex(bytes)), GzipMember(bytes));
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        publish(images[i], LargeImage(images[i], static_cast<unsigned>(i + 1)));
        conf += (i ? ",\"" : "\"") + images[i] + "\"";
    }
    publish(code[0], LargeAssembly("GameLib", 11));
    publish(code[1], LargeAssembly("Game", 12));
    conf += R"(],"hotfixDlls":["GameLib.dll","Game.dll"]})";
    const Bytes jni = MetaImage("VelmAndroidJni.dll");
    manifest += "\"VelmAndroidJni.dll.bytes\":\"" + Md5Hex(jni) + "\"}";
    server.WriteFile("GameConf/hotUpdateConf_1.0.0.json", conf);
    server.WriteFile("HotUpdate/dll_1.1.json", manifest);
    PutFile(packageFolder.Path() / "Android" / VersionedFileName("1.1", "VelmAndroidJni.dll", Md5Hex(jni)), GzipMember(jni));

    LoadStartScene();
    SendPath(server.BaseUrl());
    ASSERT_TRUE(StepUntilHalted());

    for (const std::string& image : images) {
        EXPECT_TRUE(runtime->HasMetadata(image)) << image;
        EXPECT_TRUE(log.Contains("LoadMetadataForAOTAssemblyFromWeb:" + image + ". mode:SuperSet ret:OK")) << image;
    }
    EXPECT_EQ(log.Count("LoadMetadataForAOTAssemblyFromWeb Finish"), 1);
    EXPECT_TRUE(Loader()->Boot().hotUpdateAss.contains("GameLib.dll"));
    EXPECT_TRUE(Loader()->Boot().hotUpdateAss.contains("Game.dll"));
    EXPECT_EQ(settings->GetString("aotversion"), "1.1");
    EXPECT_EQ(settings->GetString("assemblyversionGameLib.dll.bytes"), "1.1");
    EXPECT_EQ(settings->GetString("assemblyversionGame.dll.bytes"), "1.1");
    // The stages' order: the images, then each assembly in the list's order.
    const std::size_t metadataDone = LineAt("LoadMetadataForAOTAssemblyFromWeb Finish");
    const std::size_t libraryLoaded = LineAt("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionGameLib.dll");
    const std::size_t gameLoaded = LineAt("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionGame.dll");
    EXPECT_LT(metadataDone, libraryLoaded);
    EXPECT_LT(libraryLoaded, gameLoaded);
    EXPECT_LT(gameLoaded, log.Messages().size());
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 2);
    // The game stage that follows has no base bundle to open: its own business.
    for (const std::string& error : log.Errors()) {
        EXPECT_EQ(error.find("LoadMetadataForAOT"), std::string::npos) << error;
        EXPECT_EQ(error.find("LoadAssembly"), std::string::npos) << error;
    }
    EXPECT_EQ(budget_->Waiting(), 0u);
    EXPECT_EQ(budget_->InUse(), 0u);
    // With no room, every file but the first in line was kept out while it arrived.
    if (GetParam().aheadReserve == 0) {
        if (GetParam().limit == 1)
            EXPECT_GT(budget_->KeptOut(), 0u);
        else
            EXPECT_EQ(budget_->KeptOut(), 0u);
    }
}

TEST_P(UnpackBudgetChainTest, ASecondOfThreeAssembliesThatFailsItsDigestLoadsNothingAfterIt) {
    const Bytes second = LargeAssembly("Second", 22);
    PublishCode({{"First.dll", LargeAssembly("First", 21)}, {"Second.dll", second}, {"Third.dll", LargeAssembly("Third", 23)}},
                {{"Second.dll", LargeAssembly("Tampered", 24)}});
    LoadStartScene();
    SendPath(server.BaseUrl());
    ASSERT_TRUE(StepUntilHalted());

    EXPECT_TRUE(Loaded("First.dll"));
    EXPECT_FALSE(Loaded("Second.dll"));
    EXPECT_FALSE(Loaded("Third.dll"));
    EXPECT_EQ(runtime->FindAssembly("Third.dll"), nullptr);
    EXPECT_EQ(settings->GetString("assemblyversionFirst.dll.bytes"), "1.1");
    EXPECT_EQ(settings->GetString("assemblyversionSecond.dll.bytes"), "");
    EXPECT_EQ(settings->GetString("assemblyversionThird.dll.bytes"), "");
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 1);
    // The third one's turn never came.
    for (const std::string& line : log.Messages()) {
        EXPECT_NE(line.rfind("Name:Third.dll", 0), 0u) << line;
        EXPECT_NE(line.rfind("加载assembly:1.1_Third.dll", 0), 0u) << line;
    }
    std::vector<std::string> codeErrors;
    for (const std::string& error : log.Errors())
        if (error.find("LoadAssembly") != std::string::npos) codeErrors.push_back(error);
    ASSERT_EQ(codeErrors.size(), 1u);
    EXPECT_EQ(codeErrors[0].rfind("LoadAssemblyCSharp Error Name:" + VersionedFileName("1.1", "Second.dll", Md5Hex(second)), 0),
              0u);
    EXPECT_EQ(budget_->Waiting(), 0u);
}

TEST_P(UnpackBudgetChainTest, ASyntaxErrorIsToldAtItsTurnInTheWordsOfTheRuntime) {
    const Bytes broken = BrokenAssembly(32);
    std::string expected;
    try {
        runtime->LoadAssembly("Second.dll", broken);
    } catch (const Error& e) {
        expected = e.what();
    }
    ASSERT_NE(expected.find("LoadAssembly Second.dll: Second.dll:2:"), std::string::npos) << expected;
    PublishCode({{"First.dll", LargeAssembly("First", 31)}, {"Second.dll", broken}, {"Third.dll", LargeAssembly("Third", 33)}});
    LoadStartScene();
    SendPath(server.BaseUrl());
    ASSERT_TRUE(StepUntilHalted());

    EXPECT_TRUE(Loaded("First.dll"));
    EXPECT_FALSE(Loaded("Second.dll"));
    EXPECT_FALSE(Loaded("Third.dll"));
    EXPECT_EQ(runtime->FindAssembly("Third.dll"), nullptr);
    // Its download passed its check, so its key was written, as always; the next one's was not.
    EXPECT_EQ(settings->GetString("assemblyversionSecond.dll.bytes"), "1.1");
    EXPECT_EQ(settings->GetString("assemblyversionThird.dll.bytes"), "");
    std::vector<std::string> codeErrors;
    for (const std::string& error : log.Errors())
        if (error.find("LoadAssembly") != std::string::npos) codeErrors.push_back(error);
    EXPECT_EQ(codeErrors, std::vector<std::string>{expected});
    // Told after the first assembly was loaded, as a compile at its turn would be.
    const std::vector<std::string> lines = log.Messages();
    const auto firstDone = std::find(lines.begin(), lines.end(), "LoadAssemblyCSharp Finish");
    const auto told = std::find(lines.begin(), lines.end(), expected);
    EXPECT_LT(firstDone, told);
}

INSTANTIATE_TEST_SUITE_P(Budgets, UnpackBudgetChainTest,
                         ::testing::Values(BudgetCase{"RoomForAll", std::size_t{1} << 30, 0},
                                           BudgetCase{"RoomForNone", 1, 0},
                                           BudgetCase{"RoomForNoneButTheCodeAhead", 1, std::size_t{1} << 30}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace budget_chain
}  // namespace
}  // namespace bs::test
