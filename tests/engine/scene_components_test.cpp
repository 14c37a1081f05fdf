// The scene component kinds the game places and the debugger inspects: their small
// inner behaviours, their settings by name in templates, and the events that call
// methods of other objects.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/animator.h"
#include "platform/audio.h"
#include "platform/particle_system.h"
#include "platform/rendering.h"
#include "platform/runtime_types.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

class SceneComponentsTest : public EngineFixture {};

// Accepts whatever method it is sent and notes it with its argument, so a call without one reads
// "Open()" and a toggle's reads "SetSound(false)". Returning true tells the sender that the method
// was found.
struct ListenerTarget : Component {
    std::vector<std::string> calls;
    bool ReceiveMessage(std::string_view method, const std::string& argument) override {
        calls.push_back(std::string(method) + "(" + argument + ")");
        return true;
    }
};

TEST_F(SceneComponentsTest, ASliderKeepsItsValueInsideItsRange) {
    struct Case {
        float min, max, value, expected;
    };
    // The last case gives the ends of the range in reverse order, and 25 still comes out as 20.
    for (Case c : {Case{0, 1, 0.5f, 0.5f}, Case{0, 1, 2, 1}, Case{0, 1, -1, 0}, Case{10, 20, 5, 10},
                   Case{20, 10, 25, 20}}) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max) + " set " + std::to_string(c.value));
        auto& slider = GameObject::Create().AddComponent<UISlider>();
        // The range goes first, because SetValue holds the value to the range in force at that
        // moment.
        slider.SetRange(c.min, c.max);
        slider.SetValue(c.value);
        EXPECT_EQ(slider.Value(), c.expected);
    }
    auto& slider = GameObject::Create().AddComponent<UISlider>();
    slider.SetRange(0, 100);
    slider.SetValue(80);
    slider.SetRange(0, 50);
    EXPECT_EQ(slider.Value(), 50) << "a narrower range pulls the value in";
}

TEST_F(SceneComponentsTest, AnInputFieldCutsItsTextToTheCharacterLimitInCharactersNotBytes) {
    auto& field = GameObject::Create().AddComponent<UIInputField>();
    field.SetText("hello world");
    EXPECT_EQ(field.Text(), "hello world") << "0 is no limit";
    field.SetCharacterLimit(5);
    EXPECT_EQ(field.Text(), "hello") << "a new limit cuts the present text";
    // Five characters of three bytes each in UTF-8, 15 bytes in all: a limit of 5 counted in bytes
    // would cut inside the second character.
    field.SetText("加载代码中");
    EXPECT_EQ(field.Text(), "加载代码中");
    field.SetCharacterLimit(2);
    EXPECT_EQ(field.Text(), "加载");
    // A negative limit is stored as 0, which means no limit.
    field.SetCharacterLimit(-3);
    EXPECT_EQ(field.CharacterLimit(), 0);
}

TEST_F(SceneComponentsTest, AParticleSystemCountsItsParticlesWhilePlaying) {
    auto& particles = GameObject::Create().AddComponent<ParticleSystem>();
    auto& settings = particles.Main().Values();
    // Off, so that particles can come only from the calls to Play and Simulate below.
    settings.playOnAwake = false;
    settings.rateOverTime = 10;
    settings.startLifetime = 1;
    settings.maxParticles = 8;
    particles.Simulate(0.5f);
    EXPECT_EQ(particles.ParticleCount(), 0u) << "nothing before Play";
    particles.Play();
    particles.Simulate(0.5f);
    // 10 particles a second for 0.5 s make 5; the 0.3 s that follow bring 3 more, which reaches
    // the maximum of 8.
    EXPECT_EQ(particles.ParticleCount(), 5u);
    particles.Simulate(0.3f);
    EXPECT_EQ(particles.ParticleCount(), 8u) << "held at the maximum";
    particles.Pause();
    // 5 s is far beyond the lifetime of 1 s, so the particles would be gone if time ran on during
    // a pause.
    particles.Simulate(5);
    EXPECT_EQ(particles.ParticleCount(), 8u) << "a pause keeps them";
    EXPECT_FALSE(particles.IsPlaying());
    particles.Play();
    particles.Simulate(0.6f);
    EXPECT_LE(particles.ParticleCount(), 8u);
    EXPECT_GT(particles.ParticleCount(), 0u) << "old ones died, new ones came";
    // Unlike Pause, Stop also removes the particles that are still alive.
    particles.Stop();
    EXPECT_EQ(particles.ParticleCount(), 0u);
}

TEST_F(SceneComponentsTest, AParticleSystemThatDoesNotLoopStopsAfterItsLastParticle) {
    auto& particles = GameObject::Create().AddComponent<ParticleSystem>();
    particles.Main().SetLoop(false);
    auto& settings = particles.Main().Values();
    settings.duration = 1;
    settings.startLifetime = 0.5f;
    settings.rateOverTime = 4;
    particles.Play();
    particles.Simulate(1);
    // 4 a second for 1 s make 4. All are still there although they live only 0.5 s, because they
    // came within this one step and age in the steps after it.
    EXPECT_EQ(particles.ParticleCount(), 4u);
    particles.Simulate(0.25f);
    EXPECT_EQ(particles.ParticleCount(), 4u) << "no new particles after the duration, none old enough to die";
    // The particles have now aged 0.25 + 0.5 = 0.75 s, past their 0.5 s, and none replace them
    // because the duration of 1 s is over.
    particles.Simulate(0.5f);
    particles.Simulate(0.1f);
    EXPECT_EQ(particles.ParticleCount(), 0u);
    EXPECT_FALSE(particles.IsPlaying());
}

TEST_F(SceneComponentsTest, AnAudioSourceTracksPlayPauseAndStopOfItsClip) {
    using S = AudioSource::State;
    auto& source = GameObject::Create("Speaker").AddComponent<AudioSource>();
    // Off, so that the state changes only through the calls below.
    source.playOnAwake = false;
    source.Play();
    EXPECT_EQ(source.PlayState(), S::Stopped);
    EXPECT_TRUE(log.Contains("Speaker")) << "a clip is needed to play";

    source.clip = std::make_shared<AudioClip>("theme", 100);
    // Hides the fixture's Step within this test, which runs no frame.
    struct Step {
        void (AudioSource::*action)();
        S expected;
    };
    // The rows run in order on one source, each starting from the state the row before left. Pause
    // acts only on a playing source and UnPause only on a paused one; in other states both leave
    // things as they are.
    for (Step s : {Step{&AudioSource::Pause, S::Stopped}, Step{&AudioSource::UnPause, S::Stopped},
                   Step{&AudioSource::Play, S::Playing}, Step{&AudioSource::UnPause, S::Playing},
                   Step{&AudioSource::Pause, S::Paused}, Step{&AudioSource::Pause, S::Paused},
                   Step{&AudioSource::UnPause, S::Playing}, Step{&AudioSource::Stop, S::Stopped}}) {
        (source.*s.action)();
        EXPECT_EQ(source.PlayState(), s.expected);
    }
}

TEST_F(SceneComponentsTest, AShortClipEndsUnlessItLoops) {
    auto& once = GameObject::Create().AddComponent<AudioSource>();
    once.clip = std::make_shared<AudioClip>("click", 0.02f);
    auto& looped = GameObject::Create().AddComponent<AudioSource>();
    // Both sources share one clip object, so the position and the playing state have to belong to
    // the source and not to the clip.
    looped.clip = once.clip;
    looped.loop = true;
    Step();  // playOnAwake starts both
    EXPECT_TRUE(once.IsPlaying());
    ASSERT_TRUE(StepUntil([&] { return !once.IsPlaying(); }));
    EXPECT_TRUE(looped.IsPlaying());
    // The position starts over at the end of the clip, so it stays below the length of 0.02 s
    // however many frames have passed.
    EXPECT_LT(looped.Time(), 0.02f);
}

TEST_F(SceneComponentsTest, PersistentListenersCallTheirTargetsMethodAtOnce) {
    auto& shop = GameObject::Create("Shop");
    auto& receiver = shop.AddComponent<ListenerTarget>();
    auto& button = GameObject::Create("Buy").AddComponent<UIButton>();
    // Collects the calls of the listener added in code, while the receiver collects those made by
    // method name; the two lists are checked apart.
    std::vector<std::string> order;
    button.onClick.AddListener([&] { order.push_back("code"); });
    button.onClick.AddPersistentListener(shop, "Open");
    button.onClick.AddPersistentListener(shop, "Track");
    // No frame is stepped before the check: these listeners are called inside Click, unlike
    // SendMessage, which queues its call.
    button.Click();
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"Open()", "Track()"}));
    EXPECT_EQ(order, (std::vector<std::string>{"code"}));

    button.interactable = false;
    button.Click();
    EXPECT_EQ(receiver.calls.size(), 2u) << "a button that is not interactable ignores clicks";

    auto& toggle = GameObject::Create("Sound").AddComponent<UIToggle>();
    toggle.onValueChanged.AddPersistentListener(shop, "SetSound");
    toggle.SetIsOn(true);
    EXPECT_EQ(receiver.calls.size(), 2u) << "already on: no change, no event";
    toggle.Click();
    toggle.SetIsOn(true);
    // The toggle starts on, so Click turns it off and sends false, and setting it on again is a
    // real change that sends true.
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"Open()", "Track()", "SetSound(false)", "SetSound(true)"}));

    // From here on the receiver is gone with its object and must not be read; the checks below use
    // the log and the code listener's list.
    DestroyImmediate(shop);
    button.interactable = true;
    button.Click();
    EXPECT_TRUE(log.Contains("Open() skipped")) << "a listener whose target is gone is skipped and said so";
    // One entry from the first click and one from this; the click on the button that was not
    // interactable added none.
    EXPECT_EQ(order.size(), 2u) << "the code listener still runs";
}

TEST_F(SceneComponentsTest, EnumerationsKnowTheirNamesInValueOrder) {
    std::vector<std::string> names;
    for (auto& [value, name] : EnumValues<CameraClearFlags>()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Skybox", "SolidColor", "Depth", "Nothing"}));
    EXPECT_EQ(EnumName(LightShadows::Soft), "Soft");
    EXPECT_EQ(EnumFromName<ShadowCastingMode>("TwoSided"), ShadowCastingMode::TwoSided);
    // An unknown name gives an empty optional here, while the same mistake in a template raises an
    // error.
    EXPECT_EQ(EnumFromName<FontStyle>("Heavy"), std::nullopt);
    EXPECT_EQ(EnumValues<UIInputField::ContentType>().size(), 10u);
    EXPECT_EQ(EnumName(UIInputField::LineType::MultiLineNewline), "MultiLineNewline");
}

TEST_F(SceneComponentsTest, TemplatesCreateTheKindsWithTheirSettingsByName) {
    // The bones are given as paths below the object that carries the component, so "Hips/Chest" is
    // a child of a child. "Tail" matches nothing on purpose.
    auto tmpl = Template::Parse(R"({"name": "Rig", "components": [
        {"kind": "Camera", "fields": {"clearFlags": "SolidColor", "fieldOfView": 45}},
        {"kind": "Light", "fields": {"type": "Spot", "shadows": "Soft"}},
        {"kind": "MeshFilter", "fields": {"mesh": "Cube"}},
        {"kind": "SkinnedMeshRenderer", "fields": {"bones": ["Hips", "Hips/Chest", "Tail"]}},
        {"kind": "AudioSource", "fields": {"clip": "theme:12.5", "loop": true, "playOnAwake": false}},
        {"kind": "InputField", "fields": {"text": "abcdef", "characterLimit": 3, "contentType": "Pin"}},
        {"kind": "Animator", "fields": {"speed": 2}}],
      "children": [{"name": "Hips", "children": [{"name": "Chest"}]}]})",
                                "rig");
    GameObject& rig = Instantiate(*tmpl);
    EXPECT_EQ(rig.GetComponent<Camera>()->clearFlags, CameraClearFlags::SolidColor);
    EXPECT_EQ(rig.GetComponent<Camera>()->fieldOfView, 45);
    EXPECT_EQ(rig.GetComponent<Light>()->type, LightType::Spot);
    EXPECT_EQ(rig.GetComponent<Light>()->shadows, LightShadows::Soft);
    // Four corners for each of the six faces: the faces do not share vertices.
    EXPECT_EQ(rig.GetComponent<MeshFilter>()->mesh->vertices.size(), 24u);
    // The missing bone is logged and left out, and the rest of the template is still built.
    EXPECT_EQ(rig.GetComponent<SkinnedMeshRenderer>()->bones.size(), 2u);
    EXPECT_TRUE(log.Contains("no bone at 'Tail'"));
    // The clip is written as name and length joined by a colon, so "theme:12.5" gives a clip
    // "theme" of 12.5 s.
    EXPECT_EQ(rig.GetComponent<AudioSource>()->clip->Name(), "theme");
    EXPECT_FLOAT_EQ(rig.GetComponent<AudioSource>()->clip->Length(), 12.5f);
    // The text stands before the limit in the template and is still cut to 3 characters.
    EXPECT_EQ(rig.GetComponent<UIInputField>()->Text(), "abc");
    EXPECT_EQ(rig.GetComponent<UIInputField>()->contentType, UIInputField::ContentType::Pin);
    EXPECT_EQ(rig.GetComponent<Animator>()->speed, 2);

    // An unknown enumeration name or mesh raises, unlike the missing bone above, which is only
    // logged.
    for (const char* text : {R"({"components": [{"kind": "Camera", "fields": {"clearFlags": "Sky"}}]})",
                             R"({"components": [{"kind": "MeshFilter", "fields": {"mesh": "Teapot"}}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Instantiate(*Template::Parse(text, "broken")), Error);
    }
}

TEST_F(SceneComponentsTest, AnObjectsTransformCannotBeDestroyedAlone) {
    GameObject& object = GameObject::Create("Box");
    Ref<Transform> transform(object.transform());
    DestroyImmediate(object.transform());
    Destroy(object.transform());
    // Gives the deferred Destroy its end of frame, so a removal that was merely put off would show
    // in the next check.
    Step();
    EXPECT_TRUE(transform) << "still alive";
    EXPECT_TRUE(log.Contains("the Transform of 'Box' cannot be destroyed"));
    DestroyImmediate(object);
    EXPECT_FALSE(transform) << "it goes with its object";
}

TEST_F(SceneComponentsTest, TranslatingInSelfSpaceFollowsTheObjectsRotation) {
    GameObject& parent = GameObject::Create("Parent");
    parent.transform().localRotation = Quaternion::FromEulerDegrees({0, 0, 45});
    GameObject& child = GameObject::Create("Child");
    child.SetParent(&parent);
    // Set after the parent, so it counts on top of the parent's 45 degrees whatever SetParent did
    // to the local rotation.
    child.transform().localRotation = Quaternion::FromEulerDegrees({0, 0, 45});
    // The child's own 45 degrees turn (1, 0, 0) to about (0.707, 0.707, 0) in the parent's space,
    // and the parent's 45 degrees turn that to (0, 1, 0) in the world.
    child.transform().TranslateSelf({1, 0, 0});
    const Vector3 p = child.transform().Position();
    EXPECT_NEAR(p.x, 0, 1e-5f) << "rotated 90 degrees in all: its x axis is the world's y";
    EXPECT_NEAR(p.y, 1, 1e-5f);
    EXPECT_NEAR(p.z, 0, 1e-5f);
}

TEST_F(SceneComponentsTest, LoadedScenesListTheActiveSceneThenTheObjectsKeptAlive) {
    GameObject& a = GameObject::Create("A");
    GameObject& kept = GameObject::Create("Kept");
    GameObject& b = GameObject::Create("B");
    // Has a parent, so it must not appear among the root objects below.
    GameObject::Create("Child").SetParent(&b);
    DontDestroyOnLoad(kept);
    ASSERT_EQ(LoadedSceneCount(), 2u);
    // Kept was created between the two, and taking it out leaves the others in the order they were
    // created.
    EXPECT_EQ(SceneRootObjects(0), (std::vector<GameObject*>{&a, &b}));
    EXPECT_EQ(SceneRootObjects(1), (std::vector<GameObject*>{&kept}));
    // An index past the last scene gives an empty list and not an error.
    EXPECT_TRUE(SceneRootObjects(2).empty());
}

TEST_F(SceneComponentsTest, EveryInspectableKindHasARuntimeTypeAndAllButTheTransformCanBeAdded) {
    auto types = RuntimeTypes::All();
    auto camera = RuntimeTypes::Find(typeid(Camera));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->name, "Camera");
    EXPECT_EQ(camera->fullName, "Engine.Camera");
    // The full name need not match the C++ class name: the UI prefix becomes a part of the path.
    EXPECT_EQ(RuntimeTypes::Find(typeid(UIToggle))->fullName, "Engine.UI.Toggle");
    // An object has its transform from the start, so a second one cannot be added.
    EXPECT_FALSE(RuntimeTypes::Find(typeid(Transform))->CanAdd());
    GameObject& object = GameObject::Create();
    // The caller needs no static type: add works from the runtime type and returns the plain base
    // class, so the cast below checks that a Light was really made.
    Component& added = RuntimeTypes::Find(typeid(Light))->add(object);
    EXPECT_NE(dynamic_cast<Light*>(&added), nullptr);
    // The returned component is the very one attached to the object.
    EXPECT_EQ(object.GetComponent<Light>(), &added);
}

}  // namespace
}  // namespace bs::test
