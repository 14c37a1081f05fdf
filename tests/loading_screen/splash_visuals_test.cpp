// The splash visuals through whole boots of the start scene: the background picture
// and its cache, the display switches, the logo and the background animation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "boot/boot_status.h"
#include "boot/hot_update_file.h"
#include "boot/shell.h"
#include "fetch/web_request.h"
#include "loading_screen/ossix_animation_controller.h"
#include "platform/digest.h"
#include "platform/scene.h"
#include "platform/skeleton.h"
#include "platform/time.h"
#include "tests/support/pictures/test_png.h"
#include "tests/support/bundles/test_bundles.h"
#include "tests/support/boot/byte_outcome.h"
#include "tests/support/shell/shell_fixture.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

// Request targets as the server records them. Requested and AnswersFor compare whole strings, so
// the leading slash has to stay, and a logo fetched from a cdn with a folder of its own does not
// count as this one.
constexpr const char* kBackgroundRequest = "/StreamingAssets/bg01.png";
constexpr const char* kLogoRequest = "/StreamingAssets/game_logo.png";

// A test begins with the start scene loaded but its boot held back. Boot publishes a configuration
// and runs the boot to the game, and NextStart stands in for closing and reopening the
// application. Settings, data folder and server live through both, which is what lets the cache be
// seen at work.
class SplashVisualsTest : public ShellFixture {
protected:
    // Puts the files a boot needs in place before the scene loads. The background is 4 x 8 so that
    // its size tells it from the other test pictures; the logo is left out, and tests that need
    // one write it themselves.
    void SetUp() override {
        // The shipped manifest, metadata image and base bundle, so every boot runs to
        // the game.
        const Bytes jniImage = ToBytes("BSMETA1\nVelmAndroidJni.dll\nil");
        // The manifest entry and the name of the image file below carry the same digest, so both
        // are computed from the same bytes. Changing the image text needs no other edit.
        PutFile(packageFolder.Path() / "Android" / "dll_1.0.0.json",
                ToBytes(R"({"VelmAndroidJni.dll.bytes": ")" + Md5Hex(jniImage) + R"("})"));
        PutFile(packageFolder.Path() / "Android" / VersionedFileName("1.0.0", "VelmAndroidJni.dll", Md5Hex(jniImage)),
                jniImage);
        PutFile(packageFolder.Path() / "AssetBundles" / "base.bundle",
                MakeBundle({{"Game.prefab", TextBytes(R"({"name": "Game"})")}}));
        server.WriteFile("StreamingAssets/bg01.png", MakePng(4, 8));
        LaunchStartScene();
    }

    // What a fresh process does up to the start of the boot sequence: the start scene
    // loads and the screen restores the cached picture. Settings and data folder stay.
    void LaunchStartScene() {
        // Starting manually leaves a moment between the screen's own start and the boot, in which
        // a test can see what was restored from the cache.
        LoadStartScene(StartSequence::Manually);
        SendPath(server.BaseUrl());
        StepUntilSettled();
    }

    // Tears the scene down and loads it again within the same process. The server's request log is
    // not reset, so counts and status lists run on over the starts of one test.
    void NextStart() {
        // Roots are gathered first and destroyed afterwards, because destroying objects during the
        // walk would change what is being walked. Holding them as Ref lets the second loop skip a
        // root that went away while another was being destroyed.
        std::vector<Ref<GameObject>> roots;
        ForEachObject([&](GameObject& object) {
            if (!object.Parent()) roots.emplace_back(object);
            return true;
        });
        for (auto& root : roots)
            if (root) DestroyImmediate(*root);
        // The statics are reset after the old objects are gone and before the new scene loads, so
        // the new objects do not meet slots that still point at the old ones.
        ResetShellStatics();
        RegisterShell();
        LaunchStartScene();
    }

    // One boot with the configuration's fields after the version.
    void Boot(const std::string& fields = "") {
        // The fields are pasted straight after the last value, so a non-empty argument has to
        // begin with a comma. Passing `, "logo": false` gives {"version": "1.0.0",
        // "bundlesversion": "1.0.0", "logo": false}, and passing nothing gives just the two
        // versions.
        server.WriteFile("GameConf/hotUpdateConf_1.0.0.json",
                         R"({"version": "1.0.0", "bundlesversion": "1.0.0")" + fields + "}");
        Loader()->StartGame(true);
        // A failed ASSERT in this helper returns from Boot and marks the test as failed, but the
        // calling test carries on with its next line.
        ASSERT_TRUE(StepUntilSettled());
        ASSERT_TRUE(BootStatus::GameStarted()) << ::testing::PrintToString(log.Errors());
    }

    // Nothing waits any more, after at least one frame.
    bool StepUntilSettled() {
        // Work asked for just before the call may not count as waiting until a frame has run.
        // Checking first could end the wait before that work had begun.
        engine->Step();
        return StepUntil([] { return !BootStatus::Waiting(); });
    }

    // Counts over the whole test, not over the latest start: one request after two boots means
    // that the second boot made none.
    int Requested(const std::string& path) const {
        const auto paths = RequestPaths();
        return static_cast<int>(std::count(paths.begin(), paths.end(), path));
    }

    // The child is used without a check, so a test that destroys BlackBG must not call this. A
    // null result means that no picture has been set.
    std::shared_ptr<Picture> Background() const {
        return Screen()->gameObject().FindChild("BlackBG")->GetComponent<UIImage>()->sprite;
    }
    // The setting holds the bare file name, such as bg01.png, which is looked up inside the data
    // folder at the next start.
    std::string StoredBackground() const { return settings->GetString("aotbgpath"); }
    GameObject* Animation() const { return Screen()->OssixAnimation.Get(); }
};

TEST_F(SplashVisualsTest, AFirstStartDownloadsStoresAndShowsThePictureAndHidesTheAnimation) {
    // Nothing is stored yet, so the screen's start had nothing to restore. This makes the picture
    // checked below the work of the boot.
    EXPECT_EQ(Background(), nullptr);
    Boot(R"(, "bgPath": "bg01.png")");

    EXPECT_EQ(Requested(kBackgroundRequest), 1);
    // The base address ends in a slash, which is why the path is joined to it without one.
    EXPECT_TRUE(log.Contains("加载BG Path:" + server.BaseUrl() + "StreamingAssets/bg01.png"));
    // Comparing the bytes shows that the download was stored as it came, not encoded again from
    // the decoded picture.
    EXPECT_EQ(ReadFile(dataFolder.Path() / "bg01.png"), MakePng(4, 8));
    EXPECT_EQ(StoredBackground(), "bg01.png");
    EXPECT_TRUE(log.Contains("缓存persistentDataPath中加载 background：" + (dataFolder.Path() / "bg01.png").string()));
    ASSERT_NE(Background(), nullptr);
    EXPECT_EQ(Background()->GetTexture()->Width(), 4) << "the picture's own size replaces 946 x 2048";
    EXPECT_EQ(Background()->GetTexture()->Height(), 8);
    EXPECT_FLOAT_EQ(Background()->Pivot().x, 0.5f);
    ASSERT_NE(Animation(), nullptr);
    EXPECT_FALSE(Animation()->ActiveSelf()) << "hidden, not destroyed";
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

// The stored name equals the configured one here, and that match is what saves the download: the
// total stays at one request after two boots.
TEST_F(SplashVisualsTest, TheNextStartShowsThePictureAtOnceAndDoesNotDownloadIt) {
    Boot(R"(, "bgPath": "bg01.png")");
    NextStart();
    ASSERT_NE(Background(), nullptr) << "restored by the screen's start, before the boot";
    EXPECT_EQ(Background()->GetTexture()->Width(), 4);

    // The first boot also logged that it loaded the cached picture. Without the clear its line
    // would be counted with the one expected from this boot.
    log.Clear();
    Boot(R"(, "bgPath": "bg01.png")");
    EXPECT_EQ(Requested(kBackgroundRequest), 1);
    EXPECT_EQ(log.Count("缓存persistentDataPath中加载 background："), 1) << "shown again by the stage";
    ASSERT_NE(Animation(), nullptr);
    EXPECT_FALSE(Animation()->ActiveSelf());
}

// The server has no bg02.png, so the download fails. The stored name may move on only after a
// successful download; otherwise the next start would look for a file that was never written.
TEST_F(SplashVisualsTest, ANewPictureThatFailsToDownloadKeepsTheOldPictureAndKey) {
    Boot(R"(, "bgPath": "bg01.png")");
    NextStart();
    const auto restored = Background();
    ASSERT_NE(restored, nullptr);
    Boot(R"(, "bgPath": "bg02.png")");
    EXPECT_EQ(Requested("/StreamingAssets/bg02.png"), 1);
    EXPECT_EQ(log.Count("connectError "), 1);
    EXPECT_EQ(StoredBackground(), "bg01.png");
    // Compares the shared pointers, so the picture must be the very object restored at the start,
    // not a second copy decoded from the same file.
    EXPECT_EQ(Background(), restored);
    EXPECT_FALSE(std::filesystem::exists(dataFolder.Path() / "bg02.png"));
}

// The restore goes by the stored name and the boot by the configuration. A boot without bgPath
// therefore leaves the restored picture and the stored name alone, and does not hide the
// animation.
TEST_F(SplashVisualsTest, NoPictureConfiguredLaterStillRestoresTheOldOneAndLeavesTheAnimation) {
    Boot(R"(, "bgPath": "bg01.png")");
    NextStart();
    Boot();
    EXPECT_NE(Background(), nullptr);
    ASSERT_NE(Animation(), nullptr);
    EXPECT_TRUE(Animation()->ActiveSelf());
    EXPECT_EQ(StoredBackground(), "bg01.png");
}

// Boot itself asserts that the game started, so the refusal costs the picture and one error line
// but does not stop the boot.
TEST_F(SplashVisualsTest, APictureNameThatWouldLeaveTheDataFolderIsRefusedWithoutARequest) {
    Boot(R"(, "bgPath": "../bg01.png")");
    EXPECT_TRUE(StoredBackground().empty());
    EXPECT_EQ(Background(), nullptr);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("background picture refused"), std::string::npos);
    EXPECT_EQ(Requested("/StreamingAssets/../bg01.png"), 0);
}

// One configuration and the screen it should lead to. The fields go to Boot as they are, so they
// begin with a comma or are empty; a healScale of 0 stands for hidden advice.
struct SwitchCase {
    const char* name;
    std::string fields;
    bool sliderShown;
    float healScale;
    std::string lockTips;
};

class DisplaySwitchTest : public SplashVisualsTest, public ::testing::WithParamInterface<SwitchCase> {};

// Bar, percentage and status line follow one switch, so they share one expected value. The health
// advice stays active in each case and is hidden through its scale. No case names a bgPath, so the
// switches also have to work when no picture is configured.
TEST_P(DisplaySwitchTest, AreAppliedWithTheBackgroundPicture) {
    const SwitchCase& c = GetParam();
    Boot(c.fields);
    UILoader* screen = Screen();
    EXPECT_EQ(screen->m_Slider->gameObject().ActiveSelf(), c.sliderShown);
    EXPECT_EQ(screen->progressText->gameObject().ActiveSelf(), c.sliderShown);
    EXPECT_EQ(screen->messContext->gameObject().ActiveSelf(), c.sliderShown);
    EXPECT_TRUE(screen->AppMess->gameObject().ActiveSelf());
    EXPECT_FLOAT_EQ(screen->AppMess->transform().localScale.x, c.healScale);
    EXPECT_EQ(screen->lockTips, c.lockTips);
}

// A hideHealTips of 2 hides as well, so the value is not merely compared with 1. Each case gets a
// fresh fixture, which means ShownAgain checks explicit zeros and an empty text, not a return from
// the hidden state.
INSTANTIATE_TEST_SUITE_P(
    Switches, DisplaySwitchTest,
    ::testing::Values(SwitchCase{"Defaults", "", true, 1.0f, ""},
                      SwitchCase{"Hidden", R"(, "hideSlider": 1, "hideHealTips": 2, "lockLoaderTips": "维护中")", false,
                                 0.0f, "维护中"},
                      SwitchCase{"ShownAgain", R"(, "hideSlider": 0, "hideHealTips": 0, "lockLoaderTips": "")", true,
                                 1.0f, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The logo is on the server and the cdn is set, so the missing request can be put down to the
// switch and not to a file that could not be found.
TEST_F(SplashVisualsTest, LogoOffMakesNoRequestAndKeepsTheLogoHidden) {
    server.WriteFile("StreamingAssets/game_logo.png", MakePng(3, 2));
    Boot(R"(, "logo": false, "cdn": ")" + server.BaseUrl() + R"(")");
    EXPECT_EQ(Requested(kLogoRequest), 0);
    EXPECT_FALSE(Screen()->logo->gameObject().ActiveSelf());
    EXPECT_EQ(Loader()->logoSprite, nullptr);
}

TEST_F(SplashVisualsTest, LogoOnFetchesFromTheConfiguredCdnAndShowsIt) {
    // The configuration's cdn differs from the content server's base address here, so
    // a logo addressed by the wrong one is not found.
    server.WriteFile("logos/StreamingAssets/game_logo.png", MakePng(3, 2));
    Boot(R"(, "logo": true, "cdn": ")" + server.BaseUrl() + R"(logos/")");
    EXPECT_EQ(Requested("/logos/StreamingAssets/game_logo.png"), 1);
    EXPECT_EQ(Requested(kLogoRequest), 0);
    ASSERT_NE(Loader()->logoSprite, nullptr);
    EXPECT_EQ(Screen()->logo->sprite, Loader()->logoSprite);
    EXPECT_TRUE(Screen()->logo->gameObject().ActiveSelf());
    // The logo is anchored at its corner with one pixel per unit, unlike the background, whose
    // pivot is 0.5.
    EXPECT_FLOAT_EQ(Loader()->logoSprite->Pivot().x, 0.0f);
    EXPECT_FLOAT_EQ(Loader()->logoSprite->Pivot().y, 0.0f);
    EXPECT_FLOAT_EQ(Loader()->logoSprite->PixelsPerUnit(), 1.0f);
    EXPECT_EQ(Loader()->logoSprite->GetTexture()->Width(), 3);
}

// The server delivers the file normally and only the decoding fails. The error is logged once, and
// Boot still asserts that the game starts.
TEST_F(SplashVisualsTest, ALogoThatDoesNotDecodeStaysHiddenAndTheBootGoesOn) {
    server.WriteFile("StreamingAssets/game_logo.png", "not a picture");
    Boot(R"(, "logo": true, "cdn": ")" + server.BaseUrl() + R"(")");
    EXPECT_EQ(Loader()->logoSprite, nullptr);
    EXPECT_FALSE(Screen()->logo->gameObject().ActiveSelf());
    ASSERT_EQ(log.Errors().size(), 1u);
    // Searching backwards from position 0 can match only at the very beginning, so this tests for
    // a prefix.
    EXPECT_EQ(log.Errors()[0].rfind("logo not loaded: ", 0), 0u);
}

// ---- pictures kept with their validators ----

// The statuses the server answered a path with, in order.
std::vector<int> AnswersFor(const ContentServer& server, const std::string& path) {
    // The server's log survives NextStart and log.Clear(), so the list covers each start of the
    // test so far: {200, 304} is a download followed by a start whose copy was still current.
    std::vector<int> statuses;
    for (const ContentServer::Answer& answer : server.AnswerLog())
        if (answer.target == path) statuses.push_back(answer.status);
    return statuses;
}

// Adds what is needed to bring a picture into the state where a copy is kept and the next request
// for it can be answered with a 304.
class KeptPictureTest : public SplashVisualsTest {
protected:
    // Uses the content server itself as the cdn, so that the logo is asked for under kLogoRequest.
    std::string LogoFields() const { return R"(, "logo": true, "cdn": ")" + server.BaseUrl() + R"(")"; }
    std::filesystem::path KeptLogo() const { return dataFolder.Path() / "kept_game_logo.png"; }
    // The kept logo is written on a worker while the boot goes on.
    void WaitForKeptLogo() const {
        // Both files are awaited because a restart between the two writes would find a picture
        // without its validators, and the next request could not ask whether it had changed.
        ASSERT_TRUE(WaitUntil([this] {
            return std::filesystem::exists(KeptLogo()) &&
                   std::filesystem::exists(KeptLogo().string() + ".validators");
        }));
    }
    // bg01 downloaded, then bg02, so the next bg01 is a name whose copy is kept but not
    // the stored one.
    void KeepBg01AndShowBg02() {
        // Afterwards bg02.png is the stored name and bg01.png still lies in the data folder.
        // Booting with bg01 straight after bg01 would make no request at all, so the detour is
        // what brings about the conditional one. The 5 x 5 size tells bg02 from the 4 x 8 bg01.
        server.WriteFile("StreamingAssets/bg02.png", MakePng(5, 5));
        Boot(R"(, "bgPath": "bg01.png")");
        NextStart();
        Boot(R"(, "bgPath": "bg02.png")");
        ASSERT_EQ(StoredBackground(), "bg02.png");
        NextStart();
    }
};

// Unlike a background whose name is unchanged, the logo is asked for at each start. The saving is
// in the answer: a 304 carries no picture, so the width of 3 must come from the kept copy.
TEST_F(KeptPictureTest, AWarmStartAsksWhetherTheLogoChangedAndShowsTheKeptCopyOnA304) {
    server.WriteFile("StreamingAssets/game_logo.png", MakePng(3, 2));
    Boot(LogoFields());
    WaitForKeptLogo();
    NextStart();
    Boot(LogoFields());
    EXPECT_EQ(AnswersFor(server, kLogoRequest), (std::vector<int>{200, 304}));
    ASSERT_NE(Loader()->logoSprite, nullptr);
    EXPECT_EQ(Loader()->logoSprite->GetTexture()->Width(), 3);
    EXPECT_EQ(Screen()->logo->sprite, Loader()->logoSprite);
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());

    // A changed logo is downloaded, shown and kept in place of the old one.
    server.WriteFile("StreamingAssets/game_logo.png", MakePng(6, 2));
    NextStart();
    Boot(LogoFields());
    // The list goes on from the two earlier starts; the last 200 is the answer for the changed
    // file.
    EXPECT_EQ(AnswersFor(server, kLogoRequest), (std::vector<int>{200, 304, 200}));
    EXPECT_EQ(Loader()->logoSprite->GetTexture()->Width(), 6);
    // Files of the old logo already exist, so waiting for their existence would end at once. The
    // wait is for the new bytes instead.
    ASSERT_TRUE(WaitUntil([this] { return ReadFile(KeptLogo()) == MakePng(6, 2); }));
}

// The stored name is bg02.png when this boot begins, so bg01.png counts as a new picture and is
// requested, although its copy spares the download.
TEST_F(KeptPictureTest, ABackgroundNamedAgainIsAskedForOnlyIfItChangedAndShownFromItsCopyOnA304) {
    KeepBg01AndShowBg02();
    log.Clear();
    Boot(R"(, "bgPath": "bg01.png")");
    EXPECT_EQ(AnswersFor(server, kBackgroundRequest), (std::vector<int>{200, 304}));
    EXPECT_EQ(StoredBackground(), "bg01.png");
    // A 304 is logged as a success in the same words as a full download. The log was cleared just
    // before the boot, so the line cannot come from the first one.
    EXPECT_TRUE(log.Contains("connectSuccess " + server.BaseUrl() + "StreamingAssets/bg01.png"));
    ASSERT_NE(Background(), nullptr);
    EXPECT_EQ(Background()->GetTexture()->Width(), 4);
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

// A kept copy damaged in the data folder: the 304 is not taken at its word, the
// picture is downloaded whole and shown, and the new copy serves the next start.
struct DamagedCopyCase {
    const char* name;
    // True runs the case on the logo, false on the background bg01.png.
    bool logo;
};

class DamagedKeptPictureTest : public KeptPictureTest, public ::testing::WithParamInterface<DamagedCopyCase> {};

// Both pictures go through the same steps: keep a copy, damage it, boot, then start once more.
// They differ in how the copy comes about and where it lies.
TEST_P(DamagedKeptPictureTest, IsDownloadedWhole) {
    const bool logo = GetParam().logo;
    server.WriteFile("StreamingAssets/game_logo.png", MakePng(3, 2));
    const std::string fields = logo ? LogoFields() : std::string(R"(, "bgPath": "bg01.png")");
    const std::string path = logo ? kLogoRequest : kBackgroundRequest;
    if (logo) {
        Boot(fields);
        WaitForKeptLogo();
        NextStart();
    } else {
        KeepBg01AndShowBg02();
    }
    // Only the picture is overwritten. What the server is asked with stays as it was, so it still
    // answers 304, and the damage can come to light only when the copy is checked.
    PutFile(logo ? KeptLogo() : dataFolder.Path() / "bg01.png", ToBytes("damaged on the device"));
    log.Clear();
    Boot(fields);
    // The first 200 is the original download, the 304 is the answer for the damaged copy, and the
    // second 200 is the whole picture fetched again within the same boot.
    EXPECT_EQ(AnswersFor(server, path), (std::vector<int>{200, 304, 200}));
    // The log names the logo by its path on the server but the background by its bare file name.
    EXPECT_TRUE(log.Contains(std::string("kept copy of ") + (logo ? "StreamingAssets/game_logo.png" : "bg01.png") +
                             " failed its check"))
        << ::testing::PrintToString(log.Messages());
    if (logo) {
        ASSERT_NE(Loader()->logoSprite, nullptr);
        EXPECT_EQ(Loader()->logoSprite->GetTexture()->Width(), 3);
        WaitForKeptLogo();
    } else {
        EXPECT_EQ(StoredBackground(), "bg01.png");
        // The screen's start restored bg02, which is 5 wide, so a picture is already there.
        // Waiting for a width of 4 makes sure that bg01 has replaced it.
        ASSERT_TRUE(StepUntil([this] { return Background() && Background()->GetTexture()->Width() == 4; }));
        EXPECT_EQ(ReadFile(dataFolder.Path() / "bg01.png"), MakePng(4, 8));
        // Named away and back once more: the new copy is the one kept.
        Boot(R"(, "bgPath": "bg02.png")");
    }
    NextStart();
    Boot(fields);
    // A 304 as the latest answer shows that the new copy was kept along with what is needed to ask
    // about it again.
    EXPECT_EQ(AnswersFor(server, path).back(), 304);
}

INSTANTIATE_TEST_SUITE_P(Pictures, DamagedKeptPictureTest,
                         ::testing::Values(DamagedCopyCase{"Logo", true}, DamagedCopyCase{"Background", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplashVisualsTest, TheBundlesAnimationIsShownAsTheScreensSecondChildPlayingIdle2First) {
    server.WriteFile("ab/bg.bundle", AnimationBundle("FromBundle"));
    // Game time stands still while the boot takes however many frames it needs, so the
    // animation is seen as it was first set, not a number of frames later.
    Time::SetTimeScale(0);
    Boot(R"(, "bgabpath": ")" + server.BaseUrl() + R"(ab/bg.bundle", "bgabbundleName": "bg.bundle")");
    Time::SetTimeScale(1);
    GameObject* animation = Animation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->Name(), "FromBundle");
    EXPECT_EQ(animation->Parent(), &Screen()->gameObject());
    // Sibling indexes count from zero, so 1 is the second child.
    EXPECT_EQ(animation->SiblingIndex(), 1);
    EXPECT_TRUE(animation->ActiveSelf());
    TrackEntry* current = animation->GetComponent<SkeletonGraphic>()->State().GetCurrent(0);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->AnimationName(), "idle2");
    // The opening animation plays once. The looping one is set when it completes, which cannot
    // happen here while game time stands still.
    EXPECT_FALSE(current->Loop());
}

TEST_F(SplashVisualsTest, TheAnimationIsPlacedAtTheOriginWithUnitScaleWhateverItsTemplateSays) {
    // Each of the template's values differs from the expected 0 and 1, so a value that was left as
    // the template had it would show up.
    auto placed = Template::Parse(R"({"name": "Placed", "anchoredPosition": [30, 40], "scale": [2, 3, 4]})", "Placed");
    Screen()->RefreshBGAnimation(placed);
    GameObject* animation = Animation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->Name(), "Placed");
    EXPECT_EQ(animation->Parent(), &Screen()->gameObject());
    EXPECT_EQ(animation->SiblingIndex(), 1);
    EXPECT_FLOAT_EQ(animation->transform().anchoredPosition.x, 0.0f);
    EXPECT_FLOAT_EQ(animation->transform().anchoredPosition.y, 0.0f);
    EXPECT_FLOAT_EQ(animation->transform().localScale.x, 1.0f);
    EXPECT_FLOAT_EQ(animation->transform().localScale.y, 1.0f);
    EXPECT_FLOAT_EQ(animation->transform().localScale.z, 1.0f);
}

// A bundle that loads but lacks the animation counts as a normal case: the built-in one is shown
// and nothing is logged as an error.
TEST_F(SplashVisualsTest, ABundleWithoutTheAnimationShowsTheBuiltInOne) {
    server.WriteFile("ab/bg.bundle", BundleWithoutAnimation());
    Boot(R"(, "bgabpath": ")" + server.BaseUrl() + R"(ab/bg.bundle", "bgabbundleName": "bg.bundle")");
    EXPECT_EQ(Requested("/ab/bg.bundle"), 1);
    ASSERT_NE(Animation(), nullptr);
    EXPECT_EQ(Animation()->Name(), "BGAnimation");
    EXPECT_NE(Animation()->GetComponent<OssixAnimationController>(), nullptr);
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

TEST_F(SplashVisualsTest, NoBundleConfiguredShowsTheBuiltInAnimation) {
    Boot();
    ASSERT_NE(Animation(), nullptr);
    EXPECT_EQ(Animation()->Name(), "BGAnimation");
    EXPECT_EQ(Animation()->SiblingIndex(), 1);
}

// Here the animation is found in the bundle but names an unknown component. The fallback is the
// same as for a missing animation, but this time one error is logged.
TEST_F(SplashVisualsTest, ABundleTemplateThatCannotBeBuiltFallsBackToTheBuiltInAnimation) {
    server.WriteFile("ab/bg.bundle",
                     MakeBundle({{"BGAnimation.prefab", TextBytes(R"({"components": [{"kind": "NoSuchKind"}]})")}}));
    Boot(R"(, "bgabpath": ")" + server.BaseUrl() + R"(ab/bg.bundle", "bgabbundleName": "bg.bundle")");
    ASSERT_NE(Animation(), nullptr);
    EXPECT_EQ(Animation()->Name(), "BGAnimation");
    EXPECT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
}

// Passing null builds the built-in animation. Completion 1 is the end of idle2, which sets the
// loop; completion 2 is the loop's own first pass, hence its count of 1.
TEST_F(SplashVisualsTest, Idle2ThenTwoCompletionsSetsTheLoopOnce) {
    Screen()->RefreshBGAnimation(nullptr);
    AnimationState& state = Animation()->GetComponent<SkeletonGraphic>()->State();
    int completions = 0;
    state.SubscribeComplete([&](TrackEntry&) { ++completions; });
    ASSERT_EQ(state.GetCurrent(0)->AnimationName(), "idle2");

    ASSERT_TRUE(StepUntil([&] { return completions == 1; }));
    TrackEntry* loop = state.GetCurrent(0);
    EXPECT_EQ(loop->AnimationName(), "idle");
    EXPECT_TRUE(loop->Loop());

    ASSERT_TRUE(StepUntil([&] { return completions == 2; }));
    // The pointer is compared, because setting idle again would make a new entry with the same
    // name.
    EXPECT_EQ(state.GetCurrent(0), loop) << "the second completion sets nothing";
    EXPECT_EQ(loop->Completions(), 1);
}

// Building the animation subscribed one handler and the explicit call adds another. Both act on
// completion 1. Completions 2 and 3 are passes of the loop, so its own count is 2; a handler still
// subscribed would have replaced the entry.
TEST_F(SplashVisualsTest, TwoOneShotsBothReturnToTheLoopAtTheFirstCompletionAndLeaveNoHandler) {
    Screen()->RefreshBGAnimation(nullptr);
    auto* controller = Animation()->GetComponent<OssixAnimationController>();
    AnimationState& state = controller->ossixAnimation->State();
    controller->StartPlayInitAniamtion("idle2");  // a second subscription
    int completions = 0;
    state.SubscribeComplete([&](TrackEntry&) { ++completions; });
    ASSERT_TRUE(StepUntil([&] { return completions == 1; }));
    TrackEntry* loop = state.GetCurrent(0);
    EXPECT_EQ(loop->AnimationName(), "idle");
    EXPECT_TRUE(loop->Loop());
    ASSERT_TRUE(StepUntil([&] { return completions == 3; }));
    EXPECT_EQ(state.GetCurrent(0), loop) << "each handler dropped itself, so the loop's own ends set nothing";
    EXPECT_EQ(loop->Completions(), 2);
}

// The stored name and the file vary independently. The content is written to bg01.png whatever
// name is stored, and only if writeFile is set.
struct CachedCase {
    const char* name;
    std::string stored;
    bool writeFile;
    Bytes content;
    bool shown;
    int errors;
};

class CheckBlackBGTest : public SplashVisualsTest, public ::testing::WithParamInterface<CachedCase> {};

// Sets the stored name directly, so the check runs without a download before it.
TEST_P(CheckBlackBGTest, ReportsWhetherACachedPictureWasSet) {
    const CachedCase& c = GetParam();
    settings->SetString("aotbgpath", c.stored);
    if (c.writeFile) PutFile(dataFolder.Path() / "bg01.png", c.content);
    std::vector<bool> reports;
    Screen()->CheckBlackBG([&](bool shown) { reports.push_back(shown); });
    ASSERT_TRUE(StepUntilSettled());
    // Comparing the whole list also catches a callback that never ran or ran twice.
    EXPECT_EQ(reports, std::vector<bool>{c.shown});
    EXPECT_EQ(Background() != nullptr, c.shown);
    EXPECT_EQ(static_cast<int>(log.Errors().size()), c.errors) << ::testing::PrintToString(log.Errors());
}

// A missing name or file is an ordinary first start and logs nothing. A name that leads out of the
// folder and a file that does not decode each log one error. In all the cases without a picture
// the callback still reports false.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckBlackBGTest,
    ::testing::Values(CachedCase{"Picture", "bg01.png", true, MakePng(2, 2), true, 0},
                      CachedCase{"NothingStored", "", true, MakePng(2, 2), false, 0},
                      CachedCase{"FileMissing", "bg01.png", false, {}, false, 0},
                      CachedCase{"LeavesTheFolder", "../bg01.png", true, MakePng(2, 2), false, 1},
                      CachedCase{"NotAPicture", "bg01.png", true, ToBytes("garbage"), false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The screen is disabled before another frame runs, so the read is still pending. Abandoning it
// means that the callback is never told, not that it is told false.
TEST_F(SplashVisualsTest, DisablingTheScreenAbandonsThePendingRead) {
    settings->SetString("aotbgpath", "bg01.png");
    PutFile(dataFolder.Path() / "bg01.png", MakePng(2, 2));
    int reports = 0;
    Screen()->CheckBlackBG([&](bool) { ++reports; });
    UILoader* screen = Screen();
    screen->SetEnabled(false);
    // Long enough for the cached picture to be read, had the routine been kept.
    StepFor(std::chrono::milliseconds(200));
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(screen->gameObject().FindChild("BlackBG")->GetComponent<UIImage>()->sprite, nullptr);
}

// The picture has nowhere to go once the child is destroyed. Hiding the animation must not depend
// on finding it.
TEST_F(SplashVisualsTest, SetBlackBGWithoutTheChildStillHidesTheAnimation) {
    Screen()->RefreshBGAnimation(nullptr);
    DestroyImmediate(*Screen()->gameObject().FindChild("BlackBG"));
    Screen()->SetBlackBG(Picture::FromTexture(std::make_shared<Texture>(1, 1), Vector2{0.5f, 0.5f}));
    EXPECT_FALSE(Animation()->ActiveSelf());
}

}  // namespace
}  // namespace bs::test
