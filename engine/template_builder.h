#pragma once
#include <memory>
#include <vector>

#include "platform/game_object.h"
#include "platform/template.h"

namespace bs {

class TemplateBuilder {
public:
    // Creates the template's objects as new roots: every object and component first,
    // then the serialized fields (references resolved inside the template), and only
    // then the notifications, parents first. Raises bs::Error naming the template and
    // leaves nothing behind when the template is unusable.
    static std::vector<GameObject*> Build(const Template& objectTemplate);
    // A template that copies a live object tree, its own placement included.
    static std::shared_ptr<const Template> Capture(const GameObject& original);

    // Access the builder needs to set up objects before any notification runs.
    static void SetActiveSelf(GameObject& object, bool active) { object.activeSelf_ = active; }
    static void SetEnabledFlag(Component& component, bool enabled) { component.enabled_ = enabled; }
    static void Attach(GameObject& object, std::unique_ptr<Component> component) {
        object.Attach(std::move(component));
    }
};

}  // namespace bs
