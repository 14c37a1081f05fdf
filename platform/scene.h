// Link-time: defined once, in engine/scene.cpp.
#pragma once
// What the shell asks of the running scene: instantiate, destroy, keep alive, find,
// load scenes, built-in resources and messages to named objects.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/game_object.h"
#include "platform/template.h"

namespace bs {

// A deep copy of a template (or of a live object) with its own components, no parent,
// and the original's own position and rotation.
GameObject& Instantiate(const Template& objectTemplate);
GameObject& Instantiate(const GameObject& original);

// Destroys at the end of the current frame.
void Destroy(GameObject& object);
void Destroy(Component& component);
// Destroys now: notifications run before the call returns.
void DestroyImmediate(GameObject& object);
void DestroyImmediate(Component& component);

// The object (a root, or the root above it) survives scene loads.
void DontDestroyOnLoad(GameObject& object);

// Walks every live object of the loaded scenes, roots first, depth first. Inactive
// objects are included; the visitor returns false to stop.
void ForEachObject(const std::function<bool(GameObject&)>& visitor);

// The first live component of type T on an object active in the hierarchy, or nullptr.
template <class T>
T* FindObjectOfType() {
    T* found = nullptr;
    ForEachObject([&](GameObject& object) {
        if (!object.ActiveInHierarchy()) return true;
        found = object.GetComponent<T>();
        return found == nullptr;
    });
    return found;
}

// The first live object with that name that is active in the hierarchy, or nullptr.
GameObject* FindObject(std::string_view name);

// Replaces the loaded scenes by the named one at the end of the frame; objects kept
// alive stay. Raises an error for a scene that does not exist.
void LoadScene(std::string_view name);
void RegisterScene(std::string name, std::string jsonText);
bool SceneExists(std::string_view name);

// Built-in resources by path ("Prefab/Debugger"); nullptr when absent.
std::shared_ptr<const Template> LoadResource(std::string_view path);
void RegisterResource(std::string path, std::shared_ptr<const Template> resource);

// Queues a string for the method of the object with that name; delivered between
// frames on the main thread. Main thread: it reaches this thread's engine; another
// thread hands its messages to the engine it was given (the player's native host does).
void SendMessage(std::string objectName, std::string method, std::string argument);

// Delivers a string to a method of that object now: its components are asked in order
// until one handles it. False (and an error in the log) when none does.
bool SendMessageTo(GameObject& target, std::string_view method, const std::string& argument);

// A function run once per frame while the web transport advances (bundle openings
// finishing on the main thread use it). Returns an id for RemoveFrameHook.
int AddFrameHook(std::function<void()> hook);
void RemoveFrameHook(int id);

}  // namespace bs
