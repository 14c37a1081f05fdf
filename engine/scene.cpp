/*
 * Offers the scene-level operations: creating, destroying and finding objects, sending messages
 * and loading scenes. Scenes and resources are parsed templates held in two name-keyed maps;
 * instantiating one runs it through TemplateBuilder, and copying a live object first captures it
 * into a temporary template. Destroy only marks its target with the current engine, while
 * DestroyImmediate goes straight to Lifecycle. SwitchScene destroys the roots that are not kept
 * alive and then builds the next scene's template.
 */
#include "platform/scene.h"

#include <map>

#include "engine/engine_internals.h"
#include "engine/lifecycle.h"
#include "engine/template_builder.h"
#include "platform/error.h"
#include "platform/log.h"

namespace bs {

namespace {
std::map<std::string, std::shared_ptr<const Template>, std::less<>>& Scenes() {
    static std::map<std::string, std::shared_ptr<const Template>, std::less<>> scenes;
    return scenes;
}
std::map<std::string, std::shared_ptr<const Template>, std::less<>>& Resources() {
    static std::map<std::string, std::shared_ptr<const Template>, std::less<>> resources;
    return resources;
}

// Visits a parent before its children and returns false once the visitor asks to stop, which ends
// the whole walk. A dead object is skipped together with its subtree, but the walk goes on.
bool Walk(GameObject& object, const std::function<bool(GameObject&)>& visitor) {
    if (!object.Alive()) return true;
    if (!visitor(object)) return false;
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        if (!Walk(object.Child(i), visitor)) return false;
    return true;
}
}  // namespace

GameObject& Instantiate(const Template& objectTemplate) {
    auto roots = TemplateBuilder::Build(objectTemplate);
    if (roots.empty()) throw Error("template '" + objectTemplate.Name() + "' holds no object");
    return *roots.front();
}

GameObject& Instantiate(const GameObject& original) {
    if (!original.Alive()) ThrowNullReference(typeid(GameObject));
    auto copy = TemplateBuilder::Capture(original);
    auto roots = TemplateBuilder::Build(*copy);
    // Capture puts exactly one root into the template, so front() needs no check for an empty list
    // here.
    return *roots.front();
}

void Destroy(GameObject& object) { EngineInternals::Current().MarkForDestroy(object); }
namespace {
// An object's transform lives as long as the object; destroying it alone is refused.
bool RefuseTransform(Component& component) {
    if (!dynamic_cast<Transform*>(&component)) return false;
    Log::Error("Destroy: the Transform of '" + component.gameObject().Name() +
               "' cannot be destroyed; destroy the object instead");
    return true;
}
}  // namespace

void Destroy(Component& component) {
    if (!RefuseTransform(component)) EngineInternals::Current().MarkForDestroy(component);
}
void DestroyImmediate(GameObject& object) { Lifecycle::DestroyNow(object); }
void DestroyImmediate(Component& component) {
    if (!RefuseTransform(component)) Lifecycle::DestroyNow(component);
}

bool SendMessageTo(GameObject& target, std::string_view method, const std::string& argument) {
    bool handled = false;
    // The first component that handles the message ends the loop, so those after it do not see it.
    for (std::size_t i = 0; i < target.ComponentCount() && !handled; ++i) {
        Component& c = target.ComponentAt(i);
        if (!c.Alive()) continue;
        try {
            handled = c.ReceiveMessage(method, argument);
        } catch (const std::exception& e) {
            // A receiver that throws still counts as found: later components are not tried and no
            // missing-receiver error follows.
            handled = true;
            Log::Error(e.what());
        }
    }
    if (!handled) Log::Error("SendMessage " + std::string(method) + " has no receiver on '" + target.Name() + "'");
    return handled;
}

void DontDestroyOnLoad(GameObject& object) {
    // SwitchScene reads the flag on roots only, so keeping a child means marking the top of its
    // tree, and the whole tree stays.
    GameObject* root = &object;
    while (root->Parent()) root = root->Parent();
    EngineInternals::Current().KeepAlive(*root);
}

void ForEachObject(const std::function<bool(GameObject&)>& visitor) {
    auto& roots = EngineInternals::Current().Roots();
    // Indexed, with the size read again each time, because a visitor may create objects and so
    // grow the root list.
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (!Walk(*roots[i], visitor)) return;
}

GameObject* FindObject(std::string_view name) {
    GameObject* found = nullptr;
    ForEachObject([&](GameObject& object) {
        // Inactive objects are passed over, and the first match in walk order wins.
        if (object.Name() == name && object.ActiveInHierarchy()) found = &object;
        return found == nullptr;
    });
    return found;
}

void LoadScene(std::string_view name) {
    // An unknown name throws here, in the caller; SwitchScene only logs it.
    if (!SceneExists(name)) throw Error("no scene named '" + std::string(name) + "'");
    EngineInternals::Current().RequestScene(std::string(name));
}

void RegisterScene(std::string name, std::string jsonText) {
    // Parsed before the map is touched, so bad JSON throws and leaves an earlier scene of that
    // name in place.
    auto scene = Template::Parse(jsonText, name);
    Scenes()[std::move(name)] = std::move(scene);
}

bool SceneExists(std::string_view name) { return Scenes().count(name) > 0; }

std::shared_ptr<const Template> FindSceneTemplate(std::string_view name) {
    auto it = Scenes().find(name);
    return it == Scenes().end() ? nullptr : it->second;
}

std::shared_ptr<const Template> LoadResource(std::string_view path) {
    auto it = Resources().find(path);
    return it == Resources().end() ? nullptr : it->second;
}

void RegisterResource(std::string path, std::shared_ptr<const Template> resource) {
    Resources()[std::move(path)] = std::move(resource);
}

void SendMessage(std::string objectName, std::string method, std::string argument) {
    EngineInternals::Current().QueueMessage(std::move(objectName), std::move(method), std::move(argument));
}

int AddFrameHook(std::function<void()> hook) { return EngineInternals::Current().frameHooks.Add(std::move(hook)); }
void RemoveFrameHook(int id) {
    // With no current engine there is nothing to remove the hook from, and the call does nothing.
    if (EngineInternals* engine = EngineInternals::TryCurrent()) engine->frameHooks.Remove(id);
}

void EngineInternals::KeepAlive(GameObject& root) { root.keptAlive_ = true; }

void EngineInternals::SwitchScene(const std::string& name) {
    // Looked up before anything is destroyed, so an unknown name leaves the current scene as it
    // is. The shared pointer also keeps the template alive through the build if its name is
    // registered again meanwhile.
    auto scene = FindSceneTemplate(name);
    if (!scene) {
        Log::Error("no scene named '" + name + "'");
        return;
    }
    for (std::size_t i = roots_.size(); i-- > 0;) {
        // Destroying one root can run code that removes others. With 4 roots, if destroying index
        // 3 leaves only 2, index 2 is skipped here and the loop goes on at 1.
        if (i >= roots_.size()) continue;
        if (!roots_[i]->keptAlive_) Lifecycle::DestroyNow(*roots_[i]);
    }
    try {
        TemplateBuilder::Build(*scene);
    } catch (const std::exception& e) {
        // By now the old scene is gone, so a failed build is logged and the old objects do not
        // come back.
        Log::Error(e.what());
    }
}

}  // namespace bs
