// Header only.
#pragma once
// The class-wide instance slot of the shell's scene singletons (the loader, the loading
// screen, the debugger, the native bridge): one place for the scene lookup, the
// creation from a built-in template and the quit handler, written once.
//
//   static SceneSingleton<LoadDll> ms_instance;
//   LoadDll* LoadDll::Instance() { return ms_instance.FindOrLookUp(); }
//   void LoadDll::OnApplicationQuit() { ms_instance.DestroyOnQuit(); }
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/game_object.h"
#include "platform/object_ref.h"
#include "platform/scene.h"

namespace bs {

template <class T>
class SceneSingleton {
public:
    // The instance, or nullptr; never looks in the scene.
    T* Get() const { return slot_.Get(); }

    // The instance; when the slot is empty or its object was destroyed, the first live
    // T among the scene objects, which the slot then keeps.
    T* FindOrLookUp() {
        if (!slot_) slot_ = FindObjectOfType<T>();
        return slot_.Get();
    }

    void Set(T& instance) { slot_ = &instance; }
    void Reset() { slot_.Reset(); }

    // Destroys an existing instance's scene object at once, then instantiates the
    // built-in template at `templatePath` and keeps its T. Raises bs::Error, naming
    // `className`, when the template is missing or holds no T.
    T& Create(std::string_view className, std::string_view templatePath) {
        if (T* existing = slot_.Get()) {
            slot_.Reset();
            DestroyImmediate(existing->gameObject());
        }
        const std::string where = std::string(className) + ".CreateInstance: ";
        auto objectTemplate = LoadResource(templatePath);
        if (!objectTemplate) throw Error(where + "no built-in template '" + std::string(templatePath) + "'");
        GameObject& object = Instantiate(*objectTemplate);
        T* instance = object.GetComponent<T>();
        if (!instance) {
            DestroyImmediate(object);
            throw Error(where + "the template '" + std::string(templatePath) + "' holds no " + std::string(className) +
                        " component");
        }
        slot_ = instance;
        return *instance;
    }

    // The quit handler: clears the slot and destroys the instance at the end of the
    // frame, since the engine is walking the components of the scene right now.
    void DestroyOnQuit() {
        if (T* instance = slot_.Get()) {
            slot_.Reset();
            Destroy(*instance);
        }
    }

private:
    Ref<T> slot_;
};

}  // namespace bs
