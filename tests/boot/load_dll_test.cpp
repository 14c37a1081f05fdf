// The loader's state, its host message, the start of the sequence and its life.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "boot/boot_status.h"
#include "boot/build_settings.h"
#include "boot/re_load_dll.h"
#include "boot/start_scene.h"
#include "debugger/debugger.h"
#include "fetch/web_request.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "tests/support/bundles/test_bundles.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

// Loads the start scene with the sequence left for the test to start, then steps one frame so the
// loader and loading screen can be used. Each test calls StartGame or GetMessage itself, so it
// controls what has been logged or requested by then.
class LoadDllTest : public ShellFixture {
protected:
    void SetUp() override {
        LoadStartScene(StartSequence::Manually);
        Step();
    }
};

TEST_F(LoadDllTest, ClassWideValuesStartAsShipped) {
    EXPECT_EQ(LoadDll::abversion, "2003");
    EXPECT_TRUE(LoadDll::cdn.empty());
    EXPECT_TRUE(LoadDll::PatchedAOTAssemblyList.empty());
    // With cdn empty, CDN() answers the built-in default, so callers get a usable base before the
    // host has sent a path.
    EXPECT_EQ(LoadDll::CDN(), build_settings::kDefaultContentServer);
    ASSERT_NE(Loader(), nullptr);
    EXPECT_TRUE(Loader()->gameObject().KeptAlive());
}

struct MessageCase {
    const char* name;
    std::string message;
    // Compared with what CDN() returns, not with the cdn field, so a kept default is spelled as an
    // empty string here.
    std::string cdnAfter;  // "" keeps the default
    bool logsError;
    // An absent value means the message set no channel, either because it had none or because it
    // could not be read.
    std::optional<std::string> channelAfter;
};

class GetMessageTest : public LoadDllTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(GetMessageTest, SetsTheBaseOnlyFromANonEmptyPath) {
    const MessageCase& c = GetParam();
    // Goes by object name and method name, so this also breaks if the loader's object or its
    // GetMessage method is renamed.
    SendMessage(kLoaderObjectName, "GetMessage", c.message);
    Step();
    EXPECT_TRUE(log.Contains("GetMessage:" + c.message));
    // An unreadable message logs exactly one error. An empty or missing path is not an error and
    // logs none.
    EXPECT_EQ(log.Errors().size(), c.logsError ? 1u : 0u);
    EXPECT_EQ(LoadDll::CDN(), c.cdnAfter.empty() ? std::string(build_settings::kDefaultContentServer) : c.cdnAfter);
    // The channel is taken even when the path is not: EmptyPath ends with channel "c" while the
    // base stays at the default.
    EXPECT_EQ(Loader()->pathData.channel, c.channelAfter);
    // A message only stores values. The boot sequence must not begin until StartGame is called.
    EXPECT_FALSE(Loader()->HasRoutines());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, GetMessageTest,
    ::testing::Values(MessageCase{"Path", R"({"path": "https://cdn.example/", "channel": "desktop"})",
                                  "https://cdn.example/", false, "desktop"},
                      MessageCase{"PathWithoutSlash", R"({"path": "https://cdn.example"})", "https://cdn.example",
                                  false, std::nullopt},
                      MessageCase{"EmptyPath", R"({"path": "", "channel": "c"})", "", false, "c"},
                      MessageCase{"NoPath", R"({"channel": "c"})", "", false, "c"},
                      MessageCase{"OtherLetterCase", R"({"PATH": "https://x/"})", "https://x/", false, std::nullopt},
                      MessageCase{"NotJson", "path=https://x/", "", true, std::nullopt},
                      MessageCase{"NotAnObject", R"(["https://x/"])", "", true, std::nullopt},
                      MessageCase{"PathNotText", R"({"path": 5})", "", true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadDllTest, TheLastNonEmptyPathWinsAndSurvivesTheLoader) {
    Loader()->GetMessage(R"({"path": "https://a/"})");
    Loader()->GetMessage(R"({"path": ""})");
    Loader()->GetMessage("not json");
    EXPECT_EQ(LoadDll::CDN(), "https://a/");
    log.Clear();
    DestroyImmediate(Loader()->gameObject());
    EXPECT_EQ(LoadDll::CDN(), "https://a/");
}

TEST_F(LoadDllTest, StartGameFalseDoesNothing) {
    Loader()->StartGame(false);
    Step(3);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Debugger::Instance(), nullptr);
    EXPECT_EQ(StatusText(), "");
}

// Pins the order inside StartGame: the start line is logged and the debugger created before the
// missing screen raises. The three further frames show that the failed start left nothing behind
// that goes on to send a request.
TEST_F(LoadDllTest, StartGameWithoutALoadingScreenRaisesAfterReplacingTheDebugger) {
    DestroyImmediate(Screen()->gameObject());
    ASSERT_EQ(Screen(), nullptr);
    try {
        Loader()->StartGame(true);
        FAIL() << "no error raised";
    } catch (const NullReferenceError& e) {
        EXPECT_NE(std::string(e.what()).find("loading screen"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(log.Contains("LoadDll Start Game"));
    EXPECT_NE(Debugger::Instance(), nullptr);
    Step(3);
    EXPECT_TRUE(Requests().empty());
}

// No configuration is served here, so the run halts with only the presets applied. They overwrite
// the version (0.9 becomes 1.0.0) and clear both the encode and compress flags, while the
// background path and slider setting from the previous record stay.
TEST_F(LoadDllTest, UntilTheConfigurationArrivesTheRecordHoldsThePresetsOverTheLastOne) {
    Loader()->hotUpdateData.version = "0.9";
    Loader()->hotUpdateData.isEncode = true;
    Loader()->hotUpdateData.isCompress = true;
    Loader()->hotUpdateData.bgPath = "bg.png";
    Loader()->hotUpdateData.hideSlider = 1;
    Loader()->GetMessage(R"({"path": ")" + server.BaseUrl() + R"("})");
    Loader()->StartGame(true);
    ASSERT_TRUE(StepUntilHalted());
    const HotUpdateData& data = Loader()->hotUpdateData;
    EXPECT_EQ(data.version, "1.0.0");
    EXPECT_FALSE(data.isEncode);
    EXPECT_FALSE(data.isCompress);
    EXPECT_EQ(data.bgPath, "bg.png");
    EXPECT_EQ(data.hideSlider, 1);
}

TEST_F(LoadDllTest, EveryRunReplacesTheDebugger) {
    server.WriteFile("GameConf/hotUpdateConf_1.0.0.json", "{}");
    Loader()->GetMessage(R"({"path": ")" + server.BaseUrl() + R"("})");
    Loader()->StartGame(true);
    // A Ref tests false once its object is destroyed, which is how the replacement is seen below.
    // No frame is stepped between the two starts, so the old debugger has to go within the second
    // StartGame call itself.
    Ref<Debugger> first(Debugger::Instance());
    ASSERT_TRUE(first);
    Loader()->StartGame(true);
    EXPECT_FALSE(first);
    int debuggers = 0;
    ForEachObject([&](GameObject& o) {
        // Counts over the whole scene, because Instance() alone would not reveal a leftover second
        // debugger.
        debuggers += o.GetComponent<Debugger>() != nullptr;
        return true;
    });
    EXPECT_EQ(debuggers, 1);
    // Each run asked for the configuration. How many read it depends on timing: the first
    // run to fail stops every routine, the other run's included.
    const auto configurationRequests = std::count_if(Requests().begin(), Requests().end(), [](const auto& r) {
        return r->url.find("GameConf/hotUpdateConf_1.0.0.json") != std::string::npos;
    });
    EXPECT_EQ(configurationRequests, 2);
    ASSERT_TRUE(StepUntilHalted());
}

// After quitting, Instance() must answer null instead of returning a destroyed object or creating
// a new one.
TEST_F(LoadDllTest, QuitDestroysTheSingletonsAndInstanceLooksAgain) {
    Debugger::CreateInstance();
    Ref<LoadDll> loader(Loader());
    Ref<UILoader> screen(Screen());
    log.Clear();
    Application::Quit();
    Step(2);
    EXPECT_FALSE(loader);
    EXPECT_FALSE(screen);
    EXPECT_EQ(Debugger::Instance(), nullptr);
    EXPECT_EQ(Loader(), nullptr);
    EXPECT_NE(FindObject(kLoaderObjectName), nullptr) << "only the component goes, not its object";
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(LoadDllTest, DestroyingTheLoaderReleasesTheAnimationBundleWithWhatCameFromIt) {
    server.WriteFile("ab/bg.bundle", AnimationBundle());
    server.WriteFile("GameConf/hotUpdateConf_1.0.0.json",
                     R"({"version": "1.1", "bgabpath": ")" + server.BaseUrl() + R"(ab/bg.bundle", "bgabbundleName": "bg.bundle"})");
    Loader()->GetMessage(R"({"path": ")" + server.BaseUrl() + R"("})");
    Loader()->StartGame(true);
    ASSERT_TRUE(StepUntil([] { return BootStatus::Halted(); }));
    Ref<GameObject> animation(Screen()->OssixAnimation);
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->Name(), "BundleAnimation");
    // Held by Ref because the fetcher is looked at again after the loader that pointed to it is
    // gone.
    Ref<WebRequest> fetcher(Loader()->bgABWebRequest);
    ASSERT_NE(fetcher->assetBundle, nullptr);
    // A weak pointer, so the test does not itself keep the bundle alive. The check below accepts
    // either outcome: the bundle has been freed, or something still holds it but it is unloaded.
    std::weak_ptr<Bundle> bundle = fetcher->assetBundle;
    // Cleared so that the final error check covers only the teardown and the frames after it.
    log.Clear();

    DestroyImmediate(Loader()->gameObject());
    EXPECT_FALSE(animation) << "the bundle goes with the objects made from it";
    ASSERT_TRUE(fetcher) << "the fetcher's own object stays";
    EXPECT_EQ(fetcher->assetBundle, nullptr);
    EXPECT_FALSE(bundle.lock() && bundle.lock()->Loaded());
    EXPECT_EQ(Loader(), nullptr);
    Step(3);
    EXPECT_TRUE(log.Errors().empty());
}

// ---- ReLoadDll ----

class ReLoadDllTest : public ShellFixture {};

// The log is not cleared between the runs, so a count of 2 means one start and one configuration
// read from each. The first debugger must be gone, as with any repeated start.
TEST_F(ReLoadDllTest, WithALoaderRunsTheChainAgain) {
    server.WriteFile("GameConf/hotUpdateConf_1.0.0.json", R"({"version": "1.1"})");
    LoadStartScene();
    SendPath(server.BaseUrl());
    ASSERT_TRUE(StepUntilHalted());
    Ref<Debugger> firstDebugger(Debugger::Instance());
    GameObject::Create("Restart").AddComponent<ReLoadDll>();
    ASSERT_TRUE(StepUntilHalted());
    EXPECT_EQ(log.Count("LoadDll Start Game"), 2);
    EXPECT_EQ(log.Count("HotUpdateData Version:1.1"), 2);
    EXPECT_FALSE(firstDebugger);
    EXPECT_NE(Debugger::Instance(), nullptr);
}

TEST_F(ReLoadDllTest, WithoutALoaderLoadsTheStartScene) {
    server.WriteFile("GameConf/hotUpdateConf_1.0.0.json", R"({"version": "1.1"})");
    ASSERT_EQ(Loader(), nullptr);
    GameObject::Create("Restart").AddComponent<ReLoadDll>();
    Step();  // the start scene replaces this one at the end of the frame
    // Must come after the step above: until the start scene is in, there is no loader to receive
    // the path.
    SendPath(server.BaseUrl());
    ASSERT_TRUE(StepUntilHalted());
    ASSERT_NE(Loader(), nullptr);
    EXPECT_EQ(FindObject("Restart"), nullptr);
    EXPECT_TRUE(log.Contains("HotUpdateData Version:1.1"));
}

// The screen is destroyed before the first frame, so the automatic start during Step finds none.
// The error a direct StartGame call would throw to its caller ends up here as one logged error,
// and nothing is requested.
TEST_F(ReLoadDllTest, WithoutALoadingScreenTheEngineLogsAClearError) {
    LoadStartScene();
    DestroyImmediate(*FindObject("UILoader"));
    Step();
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("loading screen"), std::string::npos) << log.Errors()[0];
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace bs::test
