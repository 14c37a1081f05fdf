/*
 * Runs game objects through creation, activation, destruction, copying and quitting, and compares
 * the exact order in which their components are notified. The components write to one journal
 * shared by the whole program, and TakeJournal empties it on reading, so an expectation covers
 * only what happened since the last take. Objects come from a JSON template or are built in code,
 * and Step runs the frames in between. Other tests look at references, world placement and the
 * engine's object count instead.
 */
#include <gtest/gtest.h>

#include "platform/engine.h"
#include "tests/engine/recorder.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

class LifecycleTest : public EngineFixture {
protected:
    LifecycleTest() {
        // The templates name the kind "Recorder", which has to be registered before one of them is
        // instantiated.
        RegisterRecorder();
        // The journal is a static that outlives a test, so entries left by an earlier one would
        // otherwise lead the first expectation here.
        Journal().clear();
    }
    Strings TakeJournal() { return std::exchange(Journal(), {}); }
};

// Root has the active Child with Leaf below it, and Hidden, which is inactive from the start. The
// root's recorder refers to the leaf, which stands later in the text, so the tree also covers a
// forward reference.
constexpr const char* kTree = R"({
  "name": "Root", "id": "root",
  "components": [ {"kind": "Recorder", "fields": {"label": "root", "target": {"ref": "leaf"}}} ],
  "children": [
    {"name": "Child", "components": [ {"kind": "Recorder", "fields": {"label": "child"}} ],
     "children": [ {"name": "Leaf", "id": "leaf", "components": [ {"kind": "Recorder", "fields": {"label": "leaf"}} ]} ]},
    {"name": "Hidden", "active": false, "components": [ {"kind": "Recorder", "fields": {"label": "hidden"}} ]}
  ]
})";

TEST_F(LifecycleTest, TemplateObjectsAreNotifiedParentsFirstAfterAllFieldsAreSet) {
    auto tmpl = Template::Parse(kTree, "tree");
    GameObject& root = Instantiate(*tmpl);
    // Created and enabled come as a pair for one object before the next object gets its own.
    // Hidden is missing because it is inactive.
    EXPECT_EQ(TakeJournal(), (Strings{"root:created", "root:enabled", "child:created", "child:enabled",
                                      "leaf:created", "leaf:enabled"}));
    // The reference inside the template points at the new leaf, not at nothing.
    auto* recorder = root.GetComponent<Recorder>();
    ASSERT_TRUE(recorder->target);
    EXPECT_EQ(recorder->target->Name(), "Leaf");

    Step();
    // The start is put off to the first frame, where all starts come before any update.
    EXPECT_EQ(TakeJournal(), (Strings{"root:started", "child:started", "leaf:started", "root:update",
                                      "child:update", "leaf:update"}));
    Step();
    EXPECT_EQ(TakeJournal(), (Strings{"root:update", "child:update", "leaf:update"}));
}

TEST_F(LifecycleTest, ActivationChangesEnableAndDisableTheSubtree) {
    auto tmpl = Template::Parse(kTree, "tree");
    GameObject& root = Instantiate(*tmpl);
    Step();
    // Drops the entries from creation and the first frame, which the test above already covers.
    TakeJournal();
    GameObject& child = *root.FindChild("Child");
    GameObject& hidden = *root.FindChild("Hidden");

    child.SetActive(false);
    EXPECT_EQ(TakeJournal(), (Strings{"child:disabled", "leaf:disabled"}));
    // The leaf's own flag stays on and only the effective state goes off with its parent; that is
    // why activating Child alone brings the leaf back below.
    EXPECT_FALSE(child.FindChild("Leaf")->ActiveInHierarchy());
    EXPECT_TRUE(child.FindChild("Leaf")->ActiveSelf());
    Step();
    EXPECT_EQ(TakeJournal(), (Strings{"root:update"}));

    child.SetActive(true);
    EXPECT_EQ(TakeJournal(), (Strings{"child:enabled", "leaf:enabled"}));

    // A component of an object that was inactive from the start is created on its
    // first activation and started in the next frame.
    hidden.SetActive(true);
    EXPECT_EQ(TakeJournal(), (Strings{"hidden:created", "hidden:enabled"}));
    Step();
    EXPECT_EQ(TakeJournal(), (Strings{"hidden:started", "root:update", "child:update", "leaf:update", "hidden:update"}));

    // Disabling the component alone, then the parent: no second disabled notification.
    auto* leafRecorder = child.FindChild("Leaf")->GetComponent<Recorder>();
    leafRecorder->SetEnabled(false);
    root.SetActive(false);
    // Root goes first, and Leaf is absent from the parent's part because its recorder was already
    // off.
    EXPECT_EQ(TakeJournal(), (Strings{"leaf:disabled", "root:disabled", "child:disabled", "hidden:disabled"}));
    root.SetActive(true);
    // Activating the objects does not switch on a component that was disabled by itself, so Leaf
    // stays silent here too.
    EXPECT_EQ(TakeJournal(), (Strings{"root:enabled", "child:enabled", "hidden:enabled"}));
}

TEST_F(LifecycleTest, DestroyWaitsForTheEndOfTheFrameDestroyImmediateDoesNot) {
    GameObject& a = GameObject::Create("A");
    a.AddComponent<Recorder>().label = "a";
    GameObject& b = GameObject::Create("B");
    b.AddComponent<Recorder>().label = "b";
    Step();
    TakeJournal();

    // The plain references a and b cannot tell whether their objects still live; a Ref equals
    // nullptr once its object is gone.
    Ref<GameObject> refA(a), refB(b);
    Destroy(a);
    EXPECT_TRUE(refA);  // still there until the frame ends
    DestroyImmediate(b);
    EXPECT_EQ(refB, nullptr);
    EXPECT_EQ(TakeJournal(), (Strings{"b:disabled", "b:destroyed"}));

    Step();
    // The object marked for destruction still gets its update in that frame and is disabled and
    // destroyed after it.
    EXPECT_EQ(TakeJournal(), (Strings{"a:update", "a:disabled", "a:destroyed"}));
    EXPECT_EQ(refA, nullptr);
    EXPECT_THROW(refA->Name(), NullReferenceError);
}

TEST_F(LifecycleTest, FindObjectOfTypeSkipsDestroyedAndInactiveObjects) {
    GameObject& inactive = GameObject::Create("Inactive");
    inactive.AddComponent<Recorder>().label = "inactive";
    inactive.SetActive(false);
    GameObject& doomed = GameObject::Create("Doomed");
    doomed.AddComponent<Recorder>().label = "doomed";
    GameObject& live = GameObject::Create("Live");
    live.AddComponent<Recorder>().label = "live";

    DestroyImmediate(doomed);
    Recorder* found = FindObjectOfType<Recorder>();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->label, "live");
    // Removes the component alone. The one Recorder left sits on the inactive object, which the
    // search passes over.
    DestroyImmediate(*found);
    EXPECT_EQ(FindObjectOfType<Recorder>(), nullptr);
}

TEST_F(LifecycleTest, InstantiateCopiesAnObjectWithItsOwnComponentsAndPlacement) {
    GameObject& original = GameObject::Create("Original");
    original.transform().localPosition = {1, 2, 3};
    original.transform().localRotation = Quaternion::FromEulerDegrees({0, 90, 0});
    auto& rec = original.AddComponent<Recorder>();
    rec.label = "original";
    GameObject& inner = GameObject::Create("Inner");
    inner.SetParent(&original);
    // One reference points into the tree that is copied and the other, below, out of it, so the
    // copy has to treat them differently.
    rec.target = inner;
    GameObject& outsider = GameObject::Create("Outsider");
    inner.AddComponent<Recorder>().target = outsider;

    GameObject& copy = Instantiate(original);
    EXPECT_EQ(copy.Parent(), nullptr);
    EXPECT_EQ(copy.transform().localPosition, (Vector3{1, 2, 3}));
    auto* copied = copy.GetComponent<Recorder>();
    ASSERT_NE(copied, &rec);
    EXPECT_EQ(copied->label, "original");
    // References inside the copied tree point into the copy; outside ones stay.
    EXPECT_EQ(copied->target.Get(), copy.FindChild("Inner"));
    EXPECT_EQ(copy.FindChild("Inner")->GetComponent<Recorder>()->target.Get(), &outsider);
}

TEST_F(LifecycleTest, WorldPlacementFollowsTheParents) {
    GameObject& parent = GameObject::Create("Parent");
    parent.transform().localPosition = {10, 0, 0};
    parent.transform().localRotation = Quaternion::FromEulerDegrees({0, 0, 90});
    GameObject& child = GameObject::Create("Child");
    child.transform().localPosition = {1, 0, 0};
    // With false the local position is kept as it is and now counts from the parent: the quarter
    // turn about z takes (1, 0, 0) to (0, 1, 0), and the parent's place adds up to (10, 1, 0).
    child.SetParent(&parent, false);
    Vector3 world = child.transform().Position();
    EXPECT_NEAR(world.x, 10, 1e-5);
    EXPECT_NEAR(world.y, 1, 1e-5);

    // Keeping the world placement when re-parented back to the root.
    child.SetParent(nullptr, true);
    // Without a parent, local and world placement are the same, so y is now 1 where it was 0 under
    // the parent.
    EXPECT_NEAR(child.transform().localPosition.y, 1, 1e-5);
}

TEST_F(LifecycleTest, BrokenTemplatesRaiseAndLeaveNothingBehind) {
    // In order: an unknown kind, a field of the wrong type, a reference to an id that does not
    // exist, a top level that is not an object, and text that breaks off.
    const char* cases[] = {
        R"({"name": "X", "components": [{"kind": "NoSuchKind"}]})",
        R"({"name": "X", "components": [{"kind": "Recorder", "fields": {"label": 5}}]})",
        R"({"name": "X", "components": [{"kind": "Recorder", "fields": {"target": {"ref": "missing"}}}]})",
        R"([1, 2])",
        R"({"name": )",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::size_t before = engine->ObjectCount();
        // Parsing and instantiating share one expression, so the error may come from either; the
        // object count shows that nothing half built remains.
        EXPECT_THROW(Instantiate(*Template::Parse(text, "broken")), Error);
        EXPECT_EQ(engine->ObjectCount(), before);
    }
    // No component was notified, so a template fails before its objects hear of their creation.
    EXPECT_TRUE(TakeJournal().empty());
}

TEST_F(LifecycleTest, QuitNotifiesThenEndsTheLoop) {
    GameObject::Create("A").AddComponent<Recorder>().label = "a";
    Step();
    TakeJournal();
    Application::Quit();
    engine->Info().targetFrameRate = 0;
    // Quit was asked for before the loop began, yet one whole frame still runs: a gets a single
    // update and then its quit notification.
    EXPECT_EQ(engine->Run(10), Engine::RunEnd::Quit);
    EXPECT_EQ(TakeJournal(), (Strings{"a:update", "a:quit"}));
}

TEST_F(LifecycleTest, ErrorsInNotificationsAreLoggedAndTheFrameGoesOn) {
    struct Faulty : Component {
        void OnUpdate() override { throw Error("update failed"); }
    };
    GameObject::Create("Faulty").AddComponent<Faulty>();
    GameObject::Create("Fine").AddComponent<Recorder>().label = "fine";
    TakeJournal();
    Step();
    EXPECT_TRUE(log.Contains("update failed"));
    // The error stays within the component that threw it: the other object gets its start and
    // update as in any frame.
    EXPECT_EQ(TakeJournal(), (Strings{"fine:started", "fine:update"}));
}

}  // namespace
}  // namespace bs::test
