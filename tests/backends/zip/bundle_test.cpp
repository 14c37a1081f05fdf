/*
 * Exercises opening a bundle from memory, from a file and asynchronously, then loading templates
 * from it, instantiating them and unloading it. The tests share the archive made by GameBundle,
 * which mixes good entries with ones that fail at a later stage. Open hides the three ways behind
 * one call; its asynchronous branch starts AwaitOpening as a coroutine and steps the engine until
 * that has resumed. Failures are told apart by channel: bytes that are no bundle give null with an
 * empty log, a template that does not parse gives null and one logged error, and a bad asset
 * throws from Instantiate.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/bundle.h"
#include "platform/engine.h"
#include "platform/ui.h"
#include "tests/support/pictures/test_png.h"
#include "tests/support/bundles/bundle_fixture.h"
#include "tests/support/content_server/temp_dir.h"

namespace bs::test {
namespace {

constexpr std::string_view GameTemplate = R"({
  "name": "Game",
  "components": [{"kind": "Image", "fields": {"sprite": {"asset": "pics/bg.png"}}}],
  "children": [{"name": "World"}]
})";

// The bad entries do not stop the bundle from opening. Broken.prefab fails when it is parsed,
// whereas MissingPicture.prefab and BadPicture.prefab parse and fail only when they are
// instantiated, because their sprite is looked up then.
Bytes GameBundle() {
    return MakeBundle({{"Game.prefab", TextBytes(GameTemplate)},
                       {"pics/bg.png", MakePng(5, 3)},
                       {"Broken.prefab", TextBytes("{\"name\": ")},
                       {"MissingPicture.prefab",
                        TextBytes(R"({"components": [{"kind": "Image", "fields": {"sprite": {"asset": "no.png"}}}]})")},
                       {"notes.txt", TextBytes("not a picture")},
                       {"BadPicture.prefab",
                        TextBytes(R"({"components": [{"kind": "Image", "fields": {"sprite": {"asset": "notes.txt"}}}]})")}});
}

enum class Way { Memory, File, Async };

std::string WayName(Way way) {
    switch (way) {
        case Way::Memory: return "from memory";
        case Way::File: return "from a file";
        case Way::Async: return "asynchronously";
    }
    return "?";
}

class BundleTest : public BundleFixture {
protected:
    // Takes the bytes by value because they must belong to the coroutine, not to the caller's
    // frame. The frame counter is read before the opening starts, so resumedLater proves that the
    // wait crossed at least one frame instead of resuming on the spot.
    Routine AwaitOpening(Bytes bytes) {
        const auto startFrame = Time::FrameCount();
        auto opening = Bundle::LoadFromMemoryAsync(std::move(bytes));
        EXPECT_FALSE(opening.IsDone());
        co_await opening.Wait();
        resumedLater = Time::FrameCount() > startFrame;
        asyncResult = opening.Result();
        // Nothing suspends after the co_await, so whoever sees this flag set also finds
        // resumedLater and asyncResult filled in.
        resumed = true;
    }

    std::shared_ptr<Bundle> Open(Way way, Bytes bytes) {
        switch (way) {
            case Way::Memory: return Bundle::LoadFromMemory(std::move(bytes));
            case Way::File: {
                const auto path = folder.Path() / "some.bundle";
                // The stream is a temporary that closes at the end of this statement, so the bytes
                // are on disk before LoadFromFile reads them. Opening it also truncates what an
                // earlier call wrote to the same name.
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                return Bundle::LoadFromFile(path.string());
            }
            case Way::Async: {
                // Open runs several times in one test; a flag left true by the previous run would
                // end StepUntil before this opening had finished.
                resumed = false;
                Owner().StartCoroutine(AwaitOpening(std::move(bytes)));
                EXPECT_TRUE(StepUntil([&] { return resumed; }));
                EXPECT_TRUE(resumedLater);
                // Taking the pointer out leaves the fixture without a reference, so the caller
                // alone decides how long the bundle lives.
                return std::exchange(asyncResult, nullptr);
            }
        }
        return nullptr;
    }

    TempDir folder;
    bool resumed = false;
    bool resumedLater = false;
    std::shared_ptr<Bundle> asyncResult;
};

TEST_F(BundleTest, EachWayOfOpeningGivesABundleWhoseTemplatesInstantiate) {
    for (Way way : {Way::Memory, Way::File, Way::Async}) {
        SCOPED_TRACE(WayName(way));
        auto bundle = Open(way, GameBundle());
        ASSERT_NE(bundle, nullptr);
        EXPECT_TRUE(bundle->Loaded());
        auto game = bundle->LoadTemplate("Game.prefab");
        ASSERT_NE(game, nullptr);
        GameObject& instance = Instantiate(*game);
        EXPECT_EQ(instance.Name(), "Game");
        EXPECT_NE(instance.FindChild("World"), nullptr);
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BundleTest, BytesThatAreNotABundleGiveNothingEveryWayAndLogNothing) {
    // Kept whole so that the last case can cut 30 bytes off its end. A zip closes with a directory
    // record of at least 22 bytes, so the cut destroys the part a reader needs first.
    const Bytes bundle = GameBundle();
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"random bytes", {0x50, 0x4b, 0x03, 0x04, 0x99, 0x13, 0x00, 0x00, 0x42, 0x17, 0xee}},
        {"text", TextBytes("<html>not found</html>")},
        {"a picture", MakePng(2, 2)},
        {"a zip without the marker", MakeZip({{"Game.prefab", TextBytes(GameTemplate)}})},
        {"a marker that is not JSON", MakeZip({{"bundle.json", TextBytes("format 1")}})},
        {"a marker of another format", MakeZip({{"bundle.json", TextBytes(R"({"format": 2})")}})},
        {"a marker that is a folder name", MakeZip({{"bundle.json/", {}}})},
        {"a truncated bundle", Bytes(bundle.begin(), bundle.begin() + static_cast<long>(bundle.size() - 30))},
    };
    for (Way way : {Way::Memory, Way::File, Way::Async}) {
        for (auto& [name, bytes] : cases) {
            SCOPED_TRACE(WayName(way) + ": " + name);
            // Open takes its bytes by value, so each case stays intact for the next way of
            // opening.
            EXPECT_EQ(Open(way, bytes), nullptr);
        }
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BundleTest, AFileThatIsNotThereGivesNothing) {
    EXPECT_EQ(Bundle::LoadFromFile((folder.Path() / "absent.bundle").string()), nullptr);
    // The folder itself exists but is no readable file, which must give null just as an absent
    // path does.
    EXPECT_EQ(Bundle::LoadFromFile(folder.Path().string()), nullptr);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BundleTest, TheBundleIsReadWholeSoReplacingItsFileLaterChangesNothing) {
    const auto path = (folder.Path() / "cached.bundle").string();
    const Bytes bytes = GameBundle();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto bundle = Bundle::LoadFromFile(path);
    ASSERT_NE(bundle, nullptr);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "overwritten";
    // This is the first time the template is asked for, so it cannot come from an earlier parse;
    // its text must have been held in memory since the opening.
    EXPECT_NE(bundle->LoadTemplate("Game.prefab"), nullptr);
}

TEST_F(BundleTest, LoadTemplateFindsEntriesByExactNameAndSaysWhichOneDoesNotParse) {
    auto bundle = Bundle::LoadFromMemory(GameBundle());
    ASSERT_NE(bundle, nullptr);
    auto game = bundle->LoadTemplate("Game.prefab");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->Name(), "Game.prefab");
    EXPECT_EQ(bundle->LoadTemplate("Game.prefab"), game) << "parsed once and shared";

    // Names match in full: one of these differs from a real entry only in case, another only by
    // its lacking extension, and the marker entry is not offered as a template. An absent name is
    // an ordinary null, not an error.
    for (std::string_view absent : {"BGAnimation.prefab", "game.prefab", "Game", "", "bundle.json"}) {
        SCOPED_TRACE(std::string(absent));
        EXPECT_EQ(bundle->LoadTemplate(absent), nullptr);
    }
    // Checked before the broken entry is touched, so the single error counted below can only come
    // from that entry.
    EXPECT_TRUE(log.Entries().empty());

    EXPECT_EQ(bundle->LoadTemplate("Broken.prefab"), nullptr);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("Broken.prefab"), std::string::npos) << log.Errors()[0];
}

TEST_F(BundleTest, APictureAssetIsDecodedFromTheBundleOnceAndCentred) {
    auto bundle = Bundle::LoadFromMemory(GameBundle());
    auto game = bundle->LoadTemplate("Game.prefab");
    auto* first = Instantiate(*game).GetComponent<UIImage>();
    auto* second = Instantiate(*game).GetComponent<UIImage>();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->sprite, nullptr);
    ASSERT_NE(first->sprite->GetTexture(), nullptr);
    EXPECT_EQ(first->sprite->GetTexture()->Width(), 5);
    EXPECT_EQ(first->sprite->GetTexture()->Height(), 3);
    EXPECT_FLOAT_EQ(first->sprite->Pivot().x, 0.5f);
    EXPECT_FLOAT_EQ(first->sprite->Pivot().y, 0.5f);
    // Comparing pointers shows that both instances share one sprite, so the second instantiation
    // did not decode the picture again.
    EXPECT_EQ(second->sprite, first->sprite);
}

TEST_F(BundleTest, AnAssetThatIsMissingOrNotAPictureFailsTheInstantiationByName) {
    auto bundle = Bundle::LoadFromMemory(GameBundle());
    // Compared after both failures: an instantiation that throws must take back the objects it had
    // already created.
    const std::size_t before = engine->ObjectCount();
    for (auto [name, asset] : {std::pair{"MissingPicture.prefab", "no.png"}, std::pair{"BadPicture.prefab", "notes.txt"}}) {
        SCOPED_TRACE(name);
        auto objectTemplate = bundle->LoadTemplate(name);
        ASSERT_NE(objectTemplate, nullptr);
        try {
            Instantiate(*objectTemplate);
            // Reached only when nothing was thrown. It records a failure without throwing, so the
            // catch below does not swallow it.
            ADD_FAILURE() << "instantiated";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(asset), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(engine->ObjectCount(), before);
    EXPECT_TRUE(log.Contains("notes.txt' is not a decodable picture"));
}

TEST_F(BundleTest, UnloadKeepingObjectsLeavesInstancesAndClosesTheBundle) {
    auto bundle = Bundle::LoadFromMemory(GameBundle());
    Ref<GameObject> game = Instantiate(*bundle->LoadTemplate("Game.prefab"));
    bundle->Unload(false);
    EXPECT_FALSE(bundle->Loaded());
    EXPECT_EQ(bundle->LoadTemplate("Game.prefab"), nullptr);
    bundle->Unload(true);  // a second release does nothing, not even now
    // Runs a frame so that a destruction merely queued by either Unload would take effect before
    // the check.
    Step();
    ASSERT_TRUE(game);
    EXPECT_NE(game->GetComponent<UIImage>()->sprite, nullptr) << "its picture stays";
}

TEST_F(BundleTest, UnloadWithObjectsDestroysEveryLiveInstanceAtOnceWhereverItWasMoved) {
    auto bundle = Bundle::LoadFromMemory(GameBundle());
    auto game = bundle->LoadTemplate("Game.prefab");
    Ref<GameObject> kept = Instantiate(*game);
    Ref<GameObject> alreadyGone = Instantiate(*game);
    Ref<GameObject> moved = Instantiate(*game);
    GameObject& screen = GameObject::Create("LoadingScreen");
    // Reparenting takes this instance out of the place where it was created, so Unload has to find
    // it by its origin and not by its position in the tree.
    moved->SetParent(&screen, true);
    // Unload must cope with an instance that was destroyed before it.
    DestroyImmediate(*alreadyGone);
    Ref<GameObject> unrelated = GameObject::Create("Unrelated");

    bundle->Unload(true);
    // No Step comes between Unload and these checks, so the destruction has to be immediate. The
    // screen loses its child but survives, since it did not come from the bundle.
    EXPECT_FALSE(kept);
    EXPECT_FALSE(moved);
    EXPECT_TRUE(unrelated);
    EXPECT_EQ(screen.ChildCount(), 0u);
    EXPECT_FALSE(bundle->Loaded());

    // The template outlives the bundle, but what it makes now belongs to nobody.
    Ref<GameObject> later = Instantiate(*game);
    bundle->Unload(true);
    EXPECT_TRUE(later);
}

TEST_F(BundleTest, DroppingTheBundleReleasesItWithoutDestroyingObjects) {
    auto bundle = Bundle::LoadFromMemory(GameBundle());
    Ref<GameObject> game = Instantiate(*bundle->LoadTemplate("Game.prefab"));
    // Drops the test's only reference without calling Unload, which must behave like unloading
    // with the objects kept.
    bundle.reset();
    Step();
    EXPECT_TRUE(game);
}

TEST_F(BundleTest, AnOpeningDestroyedBeforeItCompletesResumesNothing) {
    // Stopped before the next frame: the result can only be published in a frame's
    // transport step, so the opening is abandoned whatever the worker has done.
    Owner().StartCoroutine(AwaitOpening(GameBundle()));
    Owner().StopAllCoroutines();
    {
        // Destroyed at the end of this scope without ever being waited for.
        auto opening = Bundle::LoadFromMemoryAsync(GameBundle());
    }
    auto moved = Bundle::LoadFromMemoryAsync(GameBundle());
    auto target = std::move(moved);
    // Assigning over an opening still in progress abandons it, and target then follows the new
    // one.
    target = Bundle::LoadFromMemoryAsync({});
    EXPECT_TRUE(StepUntil([&] { return target.IsDone(); }));
    // The abandoned openings finish on workers meanwhile; none may resume anything.
    StepFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(resumed);
    // Empty bytes still complete the opening, so IsDone turns true while the result is null.
    EXPECT_EQ(target.Result(), nullptr);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BundleTest, AnAsyncOpeningIsDoneOnlyAfterAFrameAndReportsWhenItFinished) {
    auto first = Bundle::LoadFromMemoryAsync(GameBundle());
    EXPECT_FALSE(first.IsDone());
    // Result can be asked for early and gives null until the opening is done.
    EXPECT_EQ(first.Result(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return first.IsDone(); }));
    auto second = Bundle::LoadFromMemoryAsync(GameBundle());
    ASSERT_TRUE(StepUntil([&] { return second.IsDone(); }));
    // The second opening starts only once the first is done, so the order of completion is certain
    // and does not depend on worker timing.
    EXPECT_LT(first.CompletionOrder(), second.CompletionOrder());
    EXPECT_NE(first.Result(), nullptr);
    // Equal bytes still open as two separate bundles; nothing is shared between openings.
    EXPECT_NE(first.Result(), second.Result());
}

}  // namespace
}  // namespace bs::test
