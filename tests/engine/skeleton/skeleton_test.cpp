/*
 * Checks animation playback at two levels: on a bare AnimationState moved by hand with exact time
 * steps, and on a SkeletonGraphic built from a template and updated by engine frames. In both,
 * clips come first, SetAnimation puts one on a track, and updates advance the track and call the
 * completion handlers. The tests fix when those calls happen, how handlers may change the state
 * from inside a call, and which mistakes raise an Error and which are only logged.
 */
#include <gtest/gtest.h>

#include "platform/engine.h"
#include "platform/skeleton.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;
constexpr float Frame = 1.0f / 60;

class SkeletonTest : public EngineFixture {
protected:
    // The templates below name the component by its kind, so the kind has to be registered before
    // a test body calls Make.
    SkeletonTest() { RegisterSkeletonComponents(); }

    // The animation template as a game team authors it.
    SkeletonGraphic& Make(std::string fields =
                              R"({"animations": ["idle:0.5", "idle2:0.25"], "startingAnimation": "idle"})") {
        // `fields` is pasted in as text, so it must be a complete JSON object. The second argument
        // names the source, and errors are expected to carry it.
        auto objectTemplate = Template::Parse(
            R"({"name": "BGAnimation", "components": [{"kind": "SkeletonGraphic", "fields": )" + fields + "}]}",
            "BGAnimation.prefab");
        return *Instantiate(*objectTemplate).GetComponent<SkeletonGraphic>();
    }

    // Notes every completion as "name@frame".
    int Record(AnimationState& state) {
        return state.SubscribeComplete([this](TrackEntry& entry) {
            completions.push_back(entry.AnimationName() + "@" + std::to_string(Time::FrameCount()));
        });
    }

    Strings completions;
};

TEST_F(SkeletonTest, TheTemplateGivesTheAnimationsAndTheStartingLoop) {
    auto& skeleton = Make();
    ASSERT_EQ(skeleton.State().Clips().size(), 2u);
    EXPECT_EQ(skeleton.State().Clips()[1].name, "idle2");
    EXPECT_FLOAT_EQ(skeleton.State().Clips()[1].duration, 0.25f);
    TrackEntry* current = skeleton.State().GetCurrent(0);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->AnimationName(), "idle");
    EXPECT_TRUE(current->Loop());
}

TEST_F(SkeletonTest, ACopyOfTheObjectKnowsTheSameAnimations) {
    auto& original = Make(R"({"animations": ["intro:part:1.25", "idle:0.5"], "startingLoop": false})");
    auto* copy = Instantiate(original.gameObject()).GetComponent<SkeletonGraphic>();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->State().Clips().size(), 2u);
    // The name itself holds a colon: only the last one separates the duration, so
    // "intro:part:1.25" gives "intro:part" and 1.25.
    EXPECT_EQ(copy->State().Clips()[0].name, "intro:part");
    EXPECT_FLOAT_EQ(copy->State().Clips()[0].duration, 1.25f);
    EXPECT_FALSE(copy->StartingLoop());
}

TEST_F(SkeletonTest, BadAnimationListsFailTheTemplateAndSayWhy) {
    struct Case {
        std::string animations;
        std::string says;
    };
    // In order: no duration, an empty one, a word, zero, a negative number, text after the number,
    // an empty name and a repeated name. Apart from the last, `says` is the quoted entry, so the
    // author can find it in a longer list.
    for (const Case& c : {Case{R"(["idle"])", "'idle'"}, Case{R"(["idle:"])", "'idle:'"},
                          Case{R"(["idle:fast"])", "'idle:fast'"}, Case{R"(["idle:0"])", "'idle:0'"},
                          Case{R"(["idle:-1"])", "'idle:-1'"}, Case{R"(["idle:1s"])", "'idle:1s'"},
                          Case{R"([":1"])", "':1'"}, Case{R"(["idle:1", "idle:2"])", "listed twice"}}) {
        SCOPED_TRACE(c.animations);
        // A failed template must leave no half-built object behind, so the count has to be the
        // same afterwards.
        const std::size_t before = engine->ObjectCount();
        try {
            Make(R"({"animations": )" + c.animations + "}");
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("BGAnimation.prefab"), std::string::npos) << e.what();
        }
        EXPECT_EQ(engine->ObjectCount(), before);
    }
}

TEST_F(SkeletonTest, AChoiceMadeBeforeTheSkeletonIsCreatedIsNotOverriddenByTheStartingAnimation) {
    struct Chooser : Component {
        // Filled from the template: {"ref": "s"} points to the component with the id "s" on the
        // child object.
        Ref<SkeletonGraphic> skeleton;
        void Fields(FieldVisitor& v) override { v.Field("skeleton", skeleton); }
        void OnEnabled() override { skeleton->State().SetAnimation(0, "idle2", true); }
    };
    ComponentRegistry::Register<Chooser>("Chooser");
    // Parents are notified first, so the chooser runs before its child's skeleton.
    auto objectTemplate = Template::Parse(R"({
        "components": [{"kind": "Chooser", "fields": {"skeleton": {"ref": "s"}}}],
        "children": [{"components": [{"kind": "SkeletonGraphic", "id": "s",
            "fields": {"animations": ["idle:0.5", "idle2:0.25"], "startingAnimation": "idle"}}]}]
    })",
                                          "Chosen.prefab");
    auto* skeleton = Instantiate(*objectTemplate).GetComponentInChildren<SkeletonGraphic>();
    EXPECT_EQ(skeleton->State().GetCurrent(0)->AnimationName(), "idle2");
}

TEST_F(SkeletonTest, AOneShotCompletesOnceWhenItReachesItsEnd) {
    AnimationState state;
    state.SetClips({{"idle2", 0.25f}});
    int count = 0;
    state.SubscribeComplete([&](TrackEntry&) { ++count; });
    state.SetAnimation(0, "idle2", false);
    // 14 frames come to about 0.233 s, just short of the clip's 0.25 s.
    for (int i = 0; i < 14; ++i) state.Update(Frame);
    EXPECT_EQ(count, 0);
    state.Update(Frame);  // 15 frames of 1/60 s make 0.25 s
    EXPECT_EQ(count, 1);
    // Another 1.67 s would be enough for six more rounds if the animation looped by mistake.
    for (int i = 0; i < 100; ++i) state.Update(Frame);
    EXPECT_EQ(count, 1);
    // The finished one-shot stays on its track as the current entry instead of leaving it empty.
    EXPECT_EQ(state.GetCurrent(0)->Completions(), 1);
}

TEST_F(SkeletonTest, ALoopCompletesAtTheEndOfEveryLoopInTheComponentsUpdate) {
    auto& skeleton = Make();
    Record(skeleton.State());
    // Replaces the starting "idle" before any frame has run, so "idle" never completes and only
    // "idle2" is recorded.
    skeleton.State().SetAnimation(0, "idle2", true);
    Step(60);  // made before the first frame, so it updates in frames 1 to 60
    EXPECT_EQ(completions, (Strings{"idle2@15", "idle2@30", "idle2@45", "idle2@60"}));
}

TEST_F(SkeletonTest, ALongStepOverSeveralLoopsCompletesOnce) {
    AnimationState state;
    state.SetClips({{"idle", 0.25f}});
    int count = 0;
    state.SubscribeComplete([&](TrackEntry&) { ++count; });
    TrackEntry* entry = state.SetAnimation(0, "idle", true);
    // One step of 1.0 s crosses four ends of a 0.25 s loop: the handler is called once, while the
    // entry counts all four.
    state.Update(1.0f);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(entry->Completions(), 4);
    state.Update(0.25f);
    EXPECT_EQ(count, 2);
    // The track now stands exactly on a loop end, at 1.25 s. A zero or negative step must not
    // report that end again.
    state.Update(0);
    state.Update(-1);
    EXPECT_EQ(count, 2);
}

// What the background animation does: play "idle2" once, then go back to the loop and
// stop listening.
TEST_F(SkeletonTest, AOneShotThenTwoCompletionsSetsTheLoopOnce) {
    auto& skeleton = Make();
    AnimationState& state = skeleton.State();
    // Subscribed before the switching handler, so it notes the completed animation before that
    // handler replaces it.
    Record(state);
    int returns = 0;
    // Declared ahead of the subscription because the handler captures it by reference and reads it
    // only when called, after the id has been assigned.
    int id = 0;
    state.SetAnimation(0, "idle2", false);
    id = state.SubscribeComplete([&](TrackEntry&) {
        ++returns;
        state.SetAnimation(0, "idle", true);
        state.UnsubscribeComplete(id);
    });
    Step(60);  // idle2 ends in frame 15, the loop's first round in frame 45
    // The loop starts in frame 15 and lasts 0.5 s, or 30 frames, so it ends in frame 45. Its next
    // end would be frame 75, past the 60 stepped.
    EXPECT_EQ(completions, (Strings{"idle2@15", "idle@45"}));
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(state.GetCurrent(0)->AnimationName(), "idle");
    EXPECT_TRUE(state.GetCurrent(0)->Loop());
}

TEST_F(SkeletonTest, UnsubscribingInsideAHandlerTakesEffectAtOnce) {
    AnimationState state;
    state.SetClips({{"idle", 0.25f}});
    Strings heard;
    int first = 0, second = 0;
    // Changes the handler list while it is being called: removes itself, removes a handler whose
    // turn is still to come, and adds a new one.
    first = state.SubscribeComplete([&](TrackEntry&) {
        heard.push_back("first");
        state.UnsubscribeComplete(first);
        state.UnsubscribeComplete(second);
        state.SubscribeComplete([&](TrackEntry&) { heard.push_back("late"); });
    });
    second = state.SubscribeComplete([&](TrackEntry&) { heard.push_back("second"); });
    state.SetAnimation(0, "idle", true);
    state.Update(0.25f);
    // "second" was removed before its turn, and "late" was added during the call, so it has to
    // wait for the next completion.
    EXPECT_EQ(heard, (Strings{"first"}));
    state.Update(0.25f);
    EXPECT_EQ(heard, (Strings{"first", "late"}));
}

TEST_F(SkeletonTest, AHandlerThatRaisesIsLoggedAndTheOthersStillHear) {
    AnimationState state;
    state.SetClips({{"idle", 0.25f}});
    int heard = 0;
    // Subscribed first, so the counting handler is reached only if the exception is caught for
    // each handler separately.
    state.SubscribeComplete([](TrackEntry&) { throw Error("handler broke"); });
    state.SubscribeComplete([&](TrackEntry&) { ++heard; });
    state.SetAnimation(0, "idle", false);
    state.Update(0.25f);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(log.Count("handler broke"), 1);
}

TEST_F(SkeletonTest, AnUnknownNameOrTrackIsAnErrorAndKeepsWhatPlays) {
    AnimationState state;
    state.SetClips({{"idle", 0.5f}});
    TrackEntry* idle = state.SetAnimation(0, "idle", true);
    state.Update(0.1f);
    EXPECT_EQ(state.SetAnimation(0, "run", false), nullptr);
    EXPECT_EQ(state.SetAnimation(-1, "idle", false), nullptr);
    // The same entry with its time still at 0.1 s shows that the failed calls neither replaced nor
    // restarted what was playing.
    EXPECT_EQ(state.GetCurrent(0), idle);
    EXPECT_NEAR(idle->TrackTime(), 0.1, 1e-6);
    ASSERT_EQ(log.Errors().size(), 2u);
    EXPECT_NE(log.Errors()[0].find("'run'"), std::string::npos) << log.Errors()[0];
    EXPECT_NE(log.Errors()[0].find("idle"), std::string::npos) << "names the known ones";
}

TEST_F(SkeletonTest, AnUnknownStartingAnimationIsLoggedAndLeavesTheTrackEmpty) {
    // Unlike a malformed list, an unknown starting name does not fail the template: the object is
    // still created and the mistake is logged once.
    auto& skeleton = Make(R"({"animations": ["idle:0.5"], "startingAnimation": "walk"})");
    EXPECT_EQ(skeleton.State().GetCurrent(0), nullptr);
    EXPECT_EQ(log.Count("'walk'"), 1);
}

TEST_F(SkeletonTest, TracksAdvanceOnTheirOwn) {
    AnimationState state;
    state.SetClips({{"idle", 0.5f}, {"blink", 0.25f}});
    Strings heard;
    state.SubscribeComplete(
        [&](TrackEntry& e) { heard.push_back(std::to_string(e.TrackIndex()) + ":" + e.AnimationName()); });
    state.SetAnimation(0, "idle", false);
    // Tracks 1 and 2 are never set, so track numbers may leave gaps.
    state.SetAnimation(3, "blink", false);
    // This ends "blink" while "idle" is halfway. Clearing track 3 afterwards must not disturb
    // "idle", which ends at 0.5 s.
    state.Update(0.25f);
    state.ClearTrack(3);
    state.Update(0.25f);
    EXPECT_EQ(heard, (Strings{"3:blink", "0:idle"}));
    EXPECT_EQ(state.GetCurrent(3), nullptr);
}

}  // namespace
}  // namespace bs::test
