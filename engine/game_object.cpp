/*
 * Edits the tree of game objects: parent links, child order, activation and attached components. A
 * parent owns its children through unique_ptr and the engine owns the roots, so moving an object
 * means taking that pointer from one owner and giving it to the next. Changes that affect
 * notifications go on to Lifecycle, except while the engine's `building` count is above zero.
 */
#include "platform/game_object.h"

#include <algorithm>

#include "engine/engine_internals.h"
#include "engine/lifecycle.h"
#include "platform/error.h"
#include "platform/template.h"

namespace bs {

GameObject& GameObject::Create(std::string name) { return EngineInternals::Current().NewRoot(std::move(name)); }

GameObject::GameObject(std::string name) : name_(std::move(name)) {
    // The transform is a member and does not pass through Attach, so its owner is set here.
    static_cast<Component&>(transform_).owner_ = this;
}

GameObject::~GameObject() = default;

// Layer 3 and numbers outside 0 to 5 have no name here and give an empty string.
std::string_view GameObject::LayerName() const {
    switch (layer_) {
        case 0: return "Default";
        case 1: return "TransparentFX";
        case 2: return "Ignore Raycast";
        case 4: return "Water";
        case 5: return "UI";
        default: return "";
    }
}

// One inactive or destroyed ancestor is enough to make the whole branch below it inactive.
bool GameObject::ActiveInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->activeSelf_ || o->destroyed_) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active || destroyed_) return;
    activeSelf_ = active;
    if (EngineInternals::Current().building == 0) Lifecycle::RefreshTree(*this);
}

// Only the root's flag counts; a child's own flag is not looked at.
bool GameObject::KeptAlive() const {
    const GameObject* root = this;
    while (root->parent_) root = root->parent_;
    return root->keptAlive_;
}

GameObject* GameObject::FindChild(std::string_view name) const {
    for (auto& child : children_)
        if (child->name_ == name && child->Alive()) return child.get();
    return nullptr;
}

int GameObject::SiblingIndex() const {
    // A destroyed root has left the scene's list; it keeps the first place.
    if (!parent_) return EngineInternals::Current().RootIndex(*this).value_or(0);
    for (std::size_t i = 0; i < parent_->children_.size(); ++i)
        if (parent_->children_[i].get() == this) return static_cast<int>(i);
    return 0;
}

void GameObject::SetSiblingIndex(int index) {
    if (!parent_) {
        EngineInternals::Current().MoveRoot(*this, index);
        return;
    }
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == this; });
    if (it == siblings.end()) return;
    auto self = std::move(*it);
    siblings.erase(it);
    // Clamped after the erase, so `index` is the place in the finished list: moving A to 2 in A B
    // C D leaves B C D, then gives B C A D.
    index = std::clamp(index, 0, static_cast<int>(siblings.size()));
    siblings.insert(siblings.begin() + index, std::move(self));
}

void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
    if (parent == parent_ || destroyed_) return;
    // Starts at the new parent itself, so an object cannot become its own parent either. A cycle
    // would make the upward walks here endless.
    for (GameObject* p = parent; p; p = p->parent_)
        if (p == this) throw Error("cannot make '" + name_ + "' a child of its own descendant");
    // Read before the links change, because all three are worked out by walking up the old
    // parents.
    Vector3 worldPosition = transform_.Position();
    Quaternion worldRotation = transform_.Rotation();
    bool wasActive = ActiveInHierarchy();

    std::unique_ptr<GameObject> self;
    if (parent_) {
        auto& siblings = parent_->children_;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == this; });
        self = std::move(*it);
        siblings.erase(it);
    } else {
        self = EngineInternals::Current().TakeRoot(*this);
    }
    parent_ = parent;
    if (parent) {
        // Cleared so that the flag does not return if the object later becomes a root again.
        keptAlive_ = false;
        parent->children_.push_back(std::move(self));
    } else {
        EngineInternals::Current().AdoptRoot(std::move(self));
    }
    // Only position and rotation are kept; the local scale stays as it was, so a scaled parent
    // changes the object's size in the world.
    if (worldPositionStays) {
        transform_.SetPosition(worldPosition);
        transform_.SetRotation(worldRotation);
    }
    if (wasActive != ActiveInHierarchy() && EngineInternals::Current().building == 0) Lifecycle::RefreshTree(*this);
}

// The owner must be set before Refresh, which treats a component without one as inactive.
void GameObject::Attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    c.owner_ = this;
    components_.push_back(std::move(component));
    EngineInternals& engine = EngineInternals::Current();
    engine.RegisterUpdatable(c);
    if (engine.building == 0) Lifecycle::Refresh(c);
}

Component& GameObject::AddComponentOfKind(std::string_view kindName) {
    auto component = ComponentRegistry::Create(kindName);
    if (!component) throw Error("unknown component kind '" + std::string(kindName) + "'");
    Component& ref = *component;
    Attach(std::move(component));
    return ref;
}

}  // namespace bs
