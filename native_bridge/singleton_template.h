#pragma once
// CreateInstance of the bridge's singletons: the current instance's object goes at
// once, then a fresh one comes from the built-in template.
#include <string>

#include "platform/error.h"
#include "platform/game_object.h"
#include "platform/object_ref.h"
#include "platform/scene.h"

namespace bs {

template <class T>
T& CreateFromTemplate(Ref<T>& slot, const char* templatePath, const char* className) {
    if (T* existing = slot.Get()) {
        slot.Reset();
        DestroyImmediate(existing->gameObject());
    }
    auto objectTemplate = LoadResource(templatePath);
    if (!objectTemplate)
        throw Error(std::string(className) + ".CreateInstance: no built-in template '" + templatePath + "'");
    GameObject& object = Instantiate(*objectTemplate);
    T* created = object.GetComponent<T>();
    if (!created) {
        DestroyImmediate(object);
        throw Error(std::string(className) + ".CreateInstance: the template '" + templatePath + "' holds no " +
                    className + " component");
    }
    slot = created;
    return *created;
}

}  // namespace bs
