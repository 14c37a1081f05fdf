#pragma once
// A scene of many objects that do nothing in their update: the cost of a frame itself.
#include <cstddef>

#include "platform/component.h"
#include "platform/game_object.h"

namespace bs::test {

class IdleComponent : public Component {
public:
    int updates = 0;

protected:
    void OnUpdate() override { ++updates; }
};

// `count` objects: roots with ten children each, every object with one idle component.
inline void BuildIdleScene(std::size_t count) {
    GameObject* root = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        GameObject& object = GameObject::Create("Idle");
        object.AddComponent<IdleComponent>();
        if (i % 10 == 0)
            root = &object;
        else
            object.SetParent(root, false);
    }
}

}  // namespace bs::test
