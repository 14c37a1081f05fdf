// Link-time: defined once, in engine/game_object.cpp.
#pragma once
// Scene objects: a name, a tag, a layer, an own active flag, a transform, ordered
// children and components. Objects are owned by the scene (roots) or by their parent;
// the shell holds them through Ref<GameObject>.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/object_ref.h"

namespace bs {

class GameObject;

// The placement of an object: a component every object has exactly once. It is not in
// the object's component list, cannot be added, and destroying it is refused (destroy
// the object instead).
class Transform : public Component {
public:
    Vector3 localPosition;
    Quaternion localRotation;
    Vector3 localScale{1, 1, 1};
    // The placement inside a UI parent (the loading screen's widgets).
    Vector2 anchoredPosition;

    Vector3 Position() const;
    Quaternion Rotation() const;
    void SetPosition(const Vector3& world);
    void SetRotation(const Quaternion& world);
    // Moves by `delta` along the object's own axes (its world rotation applied).
    void TranslateSelf(const Vector3& delta);

private:
    friend class GameObject;
    Transform() = default;
};

class GameObject : public Object {
public:
    // A new root object in the current scene, active, with no components.
    static GameObject& Create(std::string name = "GameObject");

    ~GameObject() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    int Layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }
    std::string_view LayerName() const;

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    GameObject* Parent() const { return parent_; }
    // worldPositionStays keeps the world placement; otherwise the local values are kept.
    void SetParent(GameObject* parent, bool worldPositionStays = true);
    std::size_t ChildCount() const { return children_.size(); }
    GameObject& Child(std::size_t index) const { return *children_.at(index); }
    // The direct child with that name, or nullptr.
    GameObject* FindChild(std::string_view name) const;
    int SiblingIndex() const;
    void SetSiblingIndex(int index);

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        Attach(std::move(component));
        return ref;
    }
    Component& AddComponentOfKind(std::string_view kindName);

    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* typed = dynamic_cast<T*>(c.get()); typed && c->Alive()) return typed;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren() const {
        if (auto* own = GetComponent<T>()) return own;
        for (auto& child : children_)
            if (auto* found = child->GetComponentInChildren<T>()) return found;
        return nullptr;
    }
    std::size_t ComponentCount() const { return components_.size(); }
    Component& ComponentAt(std::size_t index) const { return *components_.at(index); }

    // True for objects kept alive across scene loads.
    bool KeptAlive() const;

private:
    friend class EngineInternals;
    friend class Lifecycle;
    friend class Transform;
    friend class TemplateBuilder;
    explicit GameObject(std::string name);
    void Attach(std::unique_ptr<Component> component);

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool keptAlive_ = false;
    bool destroyed_ = false;
    Transform transform_;
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace bs
