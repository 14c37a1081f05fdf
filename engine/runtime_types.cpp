/*
 * Keeps the process-wide table of inspectable types and registers the engine's own kinds in it.
 * Register and Find work on one function-local vector, and All hands out a copy of it, so a caller
 * may register more types while walking the result. Component kinds that templates can create go
 * into ComponentRegistry as well. SceneRootObjects sorts the engine's root objects into two groups
 * by their kept-alive flag, so its index range and LoadedSceneCount must change together.
 */
#include "platform/runtime_types.h"

#include <algorithm>

#include "engine/engine_internals.h"
#include "engine/scene_components.h"
#include "platform/animator.h"
#include "platform/audio.h"
#include "platform/particle_system.h"
#include "platform/rendering.h"
#include "platform/ui.h"

namespace bs {

namespace {
std::vector<RuntimeType>& Types() {
    static std::vector<RuntimeType> types;
    return types;
}
}  // namespace

void RuntimeTypes::Register(RuntimeType type) {
    auto& types = Types();
    // The full name is the key: a second registration under the same one replaces the entry in its
    // old position, so the list keeps its order and holds no duplicates.
    auto it = std::find_if(types.begin(), types.end(), [&](auto& t) { return t.fullName == type.fullName; });
    if (it != types.end())
        *it = std::move(type);
    else
        types.push_back(std::move(type));
}

std::vector<RuntimeType> RuntimeTypes::All() { return Types(); }

std::optional<RuntimeType> RuntimeTypes::Find(std::type_index type) {
    for (auto& t : Types())
        if (t.type == type) return t;
    return std::nullopt;
}

// Index 0 stands for the ordinary roots and index 1 for those that outlive a scene switch.
std::size_t LoadedSceneCount() { return 2; }

std::vector<GameObject*> SceneRootObjects(std::size_t index) {
    std::vector<GameObject*> roots;
    // An index above 1 gives an empty list, not an error.
    if (index > 1) return roots;
    const bool keptAlive = index == 1;
    for (auto& root : EngineInternals::Current().Roots())
        if (root->Alive() && root->KeptAlive() == keptAlive) roots.push_back(root.get());
    return roots;
}

void RegisterSceneComponents() {
    // Templates name their components by these texts, so renaming one makes the templates that use
    // it fail with an unknown kind.
    ComponentRegistry::Register<Animator>("Animator");
    ComponentRegistry::Register<AudioSource>("AudioSource");
    ComponentRegistry::Register<Camera>("Camera");
    ComponentRegistry::Register<Light>("Light");
    ComponentRegistry::Register<MeshFilter>("MeshFilter");
    ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
    ComponentRegistry::Register<ParticleSystem>("ParticleSystem");
    ComponentRegistry::Register<SkinnedMeshRenderer>("SkinnedMeshRenderer");
    ComponentRegistry::Register<TextMesh>("TextMesh");

    // The transform belongs to its object: it is listed, never added.
    RuntimeTypes::Register({"Transform", "Engine.Transform", kEngineCoreAssembly, std::type_index(typeid(Transform)), {}});
    RuntimeTypes::RegisterComponent<Animator>("Animator", "Engine", kEngineCoreAssembly);
    RuntimeTypes::RegisterComponent<AudioSource>("AudioSource", "Engine", kEngineCoreAssembly);
    RuntimeTypes::RegisterComponent<Camera>("Camera", "Engine", kEngineCoreAssembly);
    RuntimeTypes::RegisterComponent<Light>("Light", "Engine", kEngineCoreAssembly);
    RuntimeTypes::RegisterComponent<MeshFilter>("MeshFilter", "Engine", kEngineCoreAssembly);
    RuntimeTypes::RegisterComponent<MeshRenderer>("MeshRenderer", "Engine", kEngineCoreAssembly);
    RuntimeTypes::RegisterComponent<ParticleSystem>("ParticleSystem", "Engine", kEngineCoreAssembly);
    RuntimeTypes::RegisterComponent<SkinnedMeshRenderer>("SkinnedMeshRenderer", "Engine", kEngineCoreAssembly);
    RuntimeTypes::RegisterComponent<TextMesh>("TextMesh", "Engine", kEngineCoreAssembly);
    // RectTransform and the UI widgets below get no matching ComponentRegistry call in this
    // function.
    RuntimeTypes::RegisterComponent<RectTransform>("RectTransform", "Engine", kEngineCoreAssembly);
    RuntimeTypes::RegisterComponent<UIButton>("Button", "Engine.UI", kEngineUIAssembly);
    RuntimeTypes::RegisterComponent<UIImage>("Image", "Engine.UI", kEngineUIAssembly);
    RuntimeTypes::RegisterComponent<UIInputField>("InputField", "Engine.UI", kEngineUIAssembly);
    RuntimeTypes::RegisterComponent<UISlider>("Slider", "Engine.UI", kEngineUIAssembly);
    RuntimeTypes::RegisterComponent<UIText>("Text", "Engine.UI", kEngineUIAssembly);
    RuntimeTypes::RegisterComponent<UIToggle>("Toggle", "Engine.UI", kEngineUIAssembly);
}

}  // namespace bs
