// The loading screen of the start scene: progress, status line and disconnect dialog.
#include <gtest/gtest.h>

#include "platform/engine.h"
#include "platform/scene.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

// Drives the loading screen directly, without a boot: each test calls the screen's methods and
// reads back its texts, active flags and scales. Stored values and displayed values are checked
// apart, because a disabled screen keeps accepting the former.
class UILoaderTest : public ShellFixture {
protected:
    void SetUp() override {
        // With the boot held back, nothing else writes progress or status while a test looks at
        // them. The frame that follows lets the screen's own start run.
        LoadStartScene(StartSequence::Manually);
        Step();
        screen = Screen();
        // googletest skips the test body after a fatal failure in SetUp, so the tests use the
        // pointer without checking it.
        ASSERT_NE(screen, nullptr);
    }
    bool DialogShown() const {
        return screen->DisconnectRoot->ActiveSelf() && screen->DisconnectMask->ActiveSelf();
    }
    // Not the negation of DialogShown: a dialog with just its root or just its mask active
    // satisfies neither, so a half-switched state fails both kinds of check.
    bool DialogHidden() const {
        return !screen->DisconnectRoot->ActiveSelf() && !screen->DisconnectMask->ActiveSelf();
    }
    // Borrowed from the scene, which owns the screen. It must not be used once the screen has been
    // destroyed.
    UILoader* screen = nullptr;
};

TEST_F(UILoaderTest, StartsWithTheDialogHiddenAndItsFixedTexts) {
    EXPECT_TRUE(screen->isEnable);
    EXPECT_TRUE(screen->gameObject().KeptAlive());
    EXPECT_TRUE(DialogHidden());
    EXPECT_EQ(screen->ReConnectBtnText->text, "重新连接");
    EXPECT_EQ(screen->DisconnectTitle->text, "无法链接网络");
    EXPECT_TRUE(screen->DisconnectDes->gameObject().ActiveSelf());
    EXPECT_FALSE(screen->DisconnectDesZHT->gameObject().ActiveSelf());
    EXPECT_TRUE(screen->AppMess->gameObject().ActiveSelf());
    EXPECT_FALSE(screen->logo->gameObject().ActiveSelf());
    EXPECT_NE(screen->gameObject().FindChild("BlackBG"), nullptr);
    // The button gets its listener when the dialog opens, not when the screen starts.
    EXPECT_EQ(screen->ReConnectBtn->onClick.ListenerCount(), 0u);
}

// The dots are added by the refresh itself, so an empty status still shows them.
TEST_F(UILoaderTest, RefreshProgressShowsPercentageBarAndStatus) {
    screen->RefreshProgress(0.25f, "加载代码");
    EXPECT_EQ(PercentText(), "25%");
    EXPECT_EQ(StatusText(), "加载代码...");
    EXPECT_FLOAT_EQ(screen->m_Slider->Value(), 0.25f);
    EXPECT_FLOAT_EQ(screen->progressValue(), 0.25f);
    screen->RefreshProgress(0.5f, "");
    EXPECT_EQ(StatusText(), "...");
}

// The text and the bar are expected separately because they part outside 0 to 1: 1.5 reads 150%
// while the bar stops at 1.
struct PercentCase {
    float progress;
    const char* percent;
    float bar;
};

class PercentTest : public UILoaderTest, public ::testing::WithParamInterface<PercentCase> {};

TEST_P(PercentTest, TruncatesTowardZeroWithoutClamping) {
    screen->RefreshProgress(GetParam().progress, "x");
    EXPECT_EQ(PercentText(), GetParam().percent);
    EXPECT_FLOAT_EQ(screen->m_Slider->Value(), GetParam().bar);
}

// 0.999 gives 99.9 and shows 99%, and -0.005 gives -0.5 and shows 0% without a sign. 0.35f lies
// slightly below 0.35, so cutting off the exact product would show 34%; the case holds the result
// at 35%.
INSTANTIATE_TEST_SUITE_P(Progress, PercentTest,
                         ::testing::Values(PercentCase{0.999f, "99%", 0.999f}, PercentCase{1.0f, "100%", 1.0f},
                                           PercentCase{1.5f, "150%", 1.0f}, PercentCase{-0.005f, "0%", 0.0f},
                                           PercentCase{-0.02f, "-2%", 0.0f}, PercentCase{0.1f, "10%", 0.1f},
                                           PercentCase{0.35f, "35%", 0.35f}, PercentCase{0.05f, "5%", 0.05f}),
                         [](const auto& info) {
                             // "-2%" reads as Shows_minus2: test names take letters, digits and _.
                             std::string name = "Shows_";
                             // The name is built from the percentage alone, and names within a
                             // suite must differ, so a new case needs a percentage that is not in
                             // the list yet.
                             for (char c : std::string(info.param.percent))
                                 if (c == '-') name += "minus";
                                 else if (c != '%') name += c;
                             return name;
                         });

// Converting a float outside the range of int is undefined in C++, so such values have to be
// caught before the conversion. They end at the limits of a 32-bit int, and NaN becomes 0.
TEST(PercentText, FractionsBeyondAnyPercentageDoNotOverflow) {
    EXPECT_EQ(UILoader::PercentText(1e30f), "2147483647%");
    EXPECT_EQ(UILoader::PercentText(-1e30f), "-2147483648%");
    EXPECT_EQ(UILoader::PercentText(std::numeric_limits<float>::quiet_NaN()), "0%");
}

// Setting the tips only stores them; the line on screen changes with the next refresh. An empty
// text lifts the lock in the same delayed way.
TEST_F(UILoaderTest, LockedTipsReplaceTheStatusFromTheNextRefresh) {
    screen->RefreshProgress(0.1f, "加载配置");
    screen->SetLockTips("服务器维护中");
    EXPECT_EQ(StatusText(), "加载配置...");
    screen->RefreshProgress(0.3f, "加载代码");
    EXPECT_EQ(StatusText(), "服务器维护中...");
    EXPECT_EQ(PercentText(), "30%");
    screen->SetLockTips("");
    screen->RefreshProgress(0.35f, "加载核心");
    EXPECT_EQ(StatusText(), "加载核心...");
}

// RefreshProgress is dropped whole while disabled, so even the stored progress stays at 0.25. The
// progressValue setter and SetLockTips still store, and the stored tips appear with the first
// refresh after enabling.
TEST_F(UILoaderTest, ADisabledScreenDropsDisplayCallsButKeepsWhatIsStored) {
    screen->RefreshProgress(0.25f, "加载代码");
    screen->SetEnabled(false);
    EXPECT_FALSE(screen->isEnable);
    screen->RefreshProgress(0.9f, "other");
    EXPECT_FLOAT_EQ(screen->progressValue(), 0.25f);
    screen->progressValue(0.6f);
    EXPECT_FLOAT_EQ(screen->progressValue(), 0.6f);
    screen->SetSlider(false);
    screen->SetHealActive(false);
    screen->SetLockTips("locked");
    EXPECT_EQ(PercentText(), "25%");
    EXPECT_EQ(StatusText(), "加载代码...");
    EXPECT_TRUE(screen->m_Slider->gameObject().ActiveSelf());
    EXPECT_FLOAT_EQ(screen->AppMess->transform().localScale.x, 1.0f);
    screen->SetEnabled(true);
    screen->RefreshProgress(0.7f, "x");
    EXPECT_EQ(StatusText(), "locked...");
}

TEST_F(UILoaderTest, SetSliderSwitchesBarPercentageAndStatusTogether) {
    screen->SetSlider(false);
    EXPECT_FALSE(screen->m_Slider->gameObject().ActiveSelf());
    EXPECT_FALSE(screen->progressText->gameObject().ActiveSelf());
    EXPECT_FALSE(screen->messContext->gameObject().ActiveSelf());
    screen->SetSlider(true);
    EXPECT_TRUE(screen->m_Slider->gameObject().ActiveSelf());
    EXPECT_TRUE(screen->progressText->gameObject().ActiveSelf());
    EXPECT_TRUE(screen->messContext->gameObject().ActiveSelf());
}

// The object stays active throughout, so a check of its active flag cannot tell whether the advice
// is visible.
TEST_F(UILoaderTest, HealthAdviceIsHiddenByScaleNotByDeactivation) {
    screen->SetHealActive(false);
    const Vector3& scale = screen->AppMess->transform().localScale;
    EXPECT_EQ(scale.x, 0.0f);
    EXPECT_EQ(scale.y, 0.0f);
    EXPECT_EQ(scale.z, 0.0f);
    EXPECT_TRUE(screen->AppMess->gameObject().ActiveSelf());
    screen->SetHealActive(true);
    EXPECT_EQ(screen->AppMess->transform().localScale.x, 1.0f);
}

// Opening the dialog again replaces the callback and keeps a single listener. If listeners piled
// up, the first callback would run too, or the second more than twice.
TEST_F(UILoaderTest, AClickRunsOnlyTheLatestDisconnectCallbackOncePerClick) {
    int first = 0, second = 0;
    screen->Discconect([&] { ++first; });
    screen->Discconect([&] { ++second; });
    EXPECT_TRUE(DialogShown());
    EXPECT_EQ(log.Count("UILoader Discconect!"), 2);
    EXPECT_EQ(screen->ReConnectBtn->onClick.ListenerCount(), 1u);
    screen->ReConnectBtn->Click();
    screen->ReConnectBtn->Click();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(DialogShown()) << "a click does not hide the dialog";
}

// The callback replaces itself while it is running. The click must not depend on the stored
// function staying unchanged during the call.
TEST_F(UILoaderTest, ACallbackMayOpenTheDialogAgainFromItsOwnClick) {
    int clicks = 0;
    std::function<void()> reopen = [&] {
        ++clicks;
        screen->Discconect(reopen);
    };
    screen->Discconect(reopen);
    screen->ReConnectBtn->Click();
    screen->ReConnectBtn->Click();
    EXPECT_EQ(clicks, 2);
}

// Calling an empty std::function throws, so the click has to check for one first.
TEST_F(UILoaderTest, AnEmptyDisconnectCallbackIsAllowed) {
    screen->Discconect(nullptr);
    EXPECT_TRUE(DialogShown());
    screen->ReConnectBtn->Click();
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(UILoaderTest, DisconnectOnADisabledScreenShowsAndLogsNothing) {
    screen->SetEnabled(false);
    screen->Discconect([] {});
    EXPECT_TRUE(DialogHidden());
    EXPECT_FALSE(log.Contains("UILoader Discconect!"));
}

// Enabling does not reopen a dialog that was closed by disabling; another disconnect has to do
// that.
TEST_F(UILoaderTest, DisablingAndEnablingHidesTheDialogAndDropsTheListener) {
    int clicks = 0;
    screen->Discconect([&] { ++clicks; });
    screen->SetEnabled(false);
    EXPECT_TRUE(DialogHidden());
    screen->SetEnabled(true);
    EXPECT_TRUE(DialogHidden());
    EXPECT_EQ(screen->ReConnectBtn->onClick.ListenerCount(), 0u);
    EXPECT_TRUE(screen->reconnectClickAction) << "kept, but no click reaches it";
    screen->ReConnectBtn->Click();
    EXPECT_EQ(clicks, 0);
}

// Hiding the object also disables the screen, so SetActive cannot be dropped on a disabled screen
// as the display calls are, or the screen could never be shown again.
TEST_F(UILoaderTest, SetActiveWorksWhileTheScreenIsHidden) {
    screen->SetActive(false);
    EXPECT_FALSE(screen->gameObject().ActiveSelf());
    EXPECT_FALSE(screen->isEnable);
    EXPECT_EQ(Screen(), screen) << "the cached screen is kept while hidden";
    screen->SetActive(true);
    EXPECT_TRUE(screen->isEnable);
}

TEST_F(UILoaderTest, QuitDestroysTheScreenAndClearsTheSlot) {
    // Taken before the quit, because the Ref can report that the screen is gone while the raw
    // pointer would dangle.
    Ref<UILoader> alive(screen);
    Application::Quit();
    Step(2);
    EXPECT_FALSE(alive);
    EXPECT_EQ(Screen(), nullptr);
    EXPECT_TRUE(log.Errors().empty());
}

}  // namespace
}  // namespace bs::test
