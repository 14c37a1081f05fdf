// Link-time: defined once, in engine/runtime_types.cpp.
#pragma once
// Run-time type information for the debugger: the component kinds of the engine's
// modules ("assemblies"), each with a short and a full name, and the scenes that are
// loaded with their root objects.
//
//   for (const RuntimeType& t : RuntimeTypes::All())
//       if (t.assembly == "Engine.UI" && t.CanAdd()) t.add(object);
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/component.h"
#include "platform/game_object.h"

namespace bs {

// The engine's modules, by their simple names.
inline constexpr const char* kEngineAssembly = "Engine";
inline constexpr const char* kEngineCoreAssembly = "Engine.CoreModule";
inline constexpr const char* kEngineUIAssembly = "Engine.UI";
inline constexpr const char* kEnginePhysicsAssembly = "Engine.Physics";
// The game's main code assembly (a hot-update assembly "MainCode.dll" has this simple name).
inline constexpr const char* kGameCodeAssembly = "MainCode";

struct RuntimeType {
    // "Camera"
    std::string name;
    // "Engine.Camera", namespace-qualified.
    std::string fullName;
    // The simple name of the module that defines it.
    std::string assembly;
    // The C++ type of a component kind; none for script classes.
    std::optional<std::type_index> type;
    // Adds a new component of this kind; empty when the kind cannot be added (an
    // object's transform, a script class).
    std::function<Component&(GameObject&)> add;

    bool CanAdd() const { return static_cast<bool>(add); }
};

class RuntimeTypes {
public:
    // Registers or replaces (by full name) a type.
    static void Register(RuntimeType type);
    template <class T>
    static void RegisterComponent(std::string name, std::string nameSpace, std::string assembly) {
        Register({name, nameSpace + "." + name, std::move(assembly), std::type_index(typeid(T)),
                  [](GameObject& object) -> Component& { return object.AddComponent<T>(); }});
    }
    // In registration order.
    static std::vector<RuntimeType> All();
    // The type registered for that C++ type, if any.
    static std::optional<RuntimeType> Find(std::type_index type);
};

// The loaded scenes: the active scene first, then the scene of the objects kept
// alive across scene loads.
std::size_t LoadedSceneCount();
// The root objects of scene `index` in their order; empty for an index out of range.
std::vector<GameObject*> SceneRootObjects(std::size_t index);

}  // namespace bs
