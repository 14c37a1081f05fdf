/*
 * Takes components through creation, enabling, start, updates, disabling and destruction, calling
 * the matching notification at each stage. Flags on the component record how far it has come; they
 * are set before the notification runs, so a nested call made from inside it sees the new state
 * and does not repeat the stage. Refresh leaves the start to the engine's queue, while DestroyNow
 * sends the notifications at once and leaves only the freeing of memory to the engine's graveyard.
 */
#include "engine/lifecycle.h"

#include <exception>
#include <memory>

#include "engine/engine_internals.h"
#include "platform/log.h"

namespace bs {

void Lifecycle::Notify(Component& component, void (Component::*notification)()) {
    try {
        (component.*notification)();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    } catch (...) {
        Log::Error("unknown error raised in a component notification");
    }
}

void Lifecycle::Start(Component& component) {
    // Checked again here because the component may have been disabled or destroyed since Refresh
    // queued it.
    if (component.destroyed_ || component.started_ || !component.enabledState_) return;
    component.started_ = true;
    Notify(component, &Component::OnStarted);
}

void Lifecycle::Update(Component& component) {
    if (component.destroyed_ || !component.started_ || !component.enabledState_) return;
    Notify(component, &Component::OnUpdate);
}

void Lifecycle::Refresh(Component& component) {
    // Evaluated anew at each test, not stored: OnCreated may disable or destroy the component, and
    // the step after it must notice.
    auto wanted = [&] {
        return !component.destroyed_ && component.enabled_ && component.owner_ &&
               component.owner_->ActiveInHierarchy();
    };
    // A component on an inactive object gets no OnCreated until the object first becomes active.
    if (wanted() && !component.created_) {
        component.created_ = true;
        Notify(component, &Component::OnCreated);
    }
    if (wanted() && !component.enabledState_) {
        component.enabledState_ = true;
        Notify(component, &Component::OnEnabled);
        // `pendingStart_` keeps a component that is disabled and enabled again before its start
        // from being queued twice. OnEnabled may have destroyed it, hence the last test.
        if (!component.started_ && !component.pendingStart_ && !component.destroyed_) {
            component.pendingStart_ = true;
            EngineInternals::Current().QueueStart(component);
        }
    } else if (!wanted() && component.enabledState_) {
        component.enabledState_ = false;
        Notify(component, &Component::OnDisabled);
    }
}

void Lifecycle::RefreshTree(GameObject& object) {
    if (object.destroyed_) return;
    // Notifications may add or destroy components and children; walk by index and
    // re-check sizes, so what a notification adds is visited too.
    for (std::size_t i = 0; i < object.components_.size(); ++i) Refresh(*object.components_[i]);
    for (std::size_t i = 0; i < object.children_.size(); ++i) RefreshTree(*object.children_[i]);
}

// RefreshTree cannot do this work: it returns at once for an object already marked destroyed, as
// the top one is by now.
void Lifecycle::DisableTree(GameObject& object) {
    for (std::size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        if (c.enabledState_) {
            c.enabledState_ = false;
            Notify(c, &Component::OnDisabled);
        }
    }
    for (std::size_t i = 0; i < object.children_.size(); ++i) DisableTree(*object.children_[i]);
}

void Lifecycle::DestroyTreeComponents(GameObject& object) {
    for (std::size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        if (c.destroyed_) continue;
        c.destroyed_ = true;
        // Routines are stopped before OnDestroyed so that none outlives the component's working
        // state, and again after it in case the notification started one.
        EngineInternals::Current().StopRoutines(c);
        // OnDestroyed pairs with OnCreated: a component that was never active gets neither.
        if (c.created_) Notify(c, &Component::OnDestroyed);
        EngineInternals::Current().StopRoutines(c);
    }
    for (std::size_t i = 0; i < object.children_.size(); ++i) DestroyTreeComponents(*object.children_[i]);
}

// Called once the OnDisabled and OnDestroyed passes over the tree are over, so MarkDead does not
// reach an object while they still run.
void Lifecycle::MarkTreeDead(GameObject& object) {
    object.destroyed_ = true;
    for (auto& c : object.components_) {
        c->destroyed_ = true;
        c->MarkDead();
    }
    for (auto& child : object.children_) MarkTreeDead(*child);
    static_cast<Component&>(object.transform_).MarkDead();
    object.MarkDead();
}

void Lifecycle::DestroyNow(GameObject& object) {
    if (object.destroyed_) return;
    // Set before any notification, so a component that destroys this object again from OnDisabled
    // or OnDestroyed returns at the check above.
    object.destroyed_ = true;
    // Disabled before destroyed, every component of the tree, so OnDestroyed of one
    // component never sees a sibling that is still enabled.
    DisableTree(object);
    DestroyTreeComponents(object);
    MarkTreeDead(object);

    EngineInternals& engine = EngineInternals::Current();
    std::unique_ptr<GameObject> owned;
    // Only the top object is unlinked. Its descendants stay in their parents' lists and go to the
    // graveyard with it as one tree.
    if (GameObject* parent = object.parent_) {
        auto& siblings = parent->children_;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (it->get() == &object) {
                owned = std::move(*it);
                siblings.erase(it);
                break;
            }
        }
        object.parent_ = nullptr;
    } else {
        owned = engine.TakeRoot(object);
    }
    // The memory stays until the end of the frame: code on the call stack may still
    // be running inside one of these components.
    if (owned) engine.Graveyard(std::move(owned));
}

void Lifecycle::DestroyNow(Component& component) {
    if (component.destroyed_) return;
    if (component.enabledState_) {
        component.enabledState_ = false;
        Notify(component, &Component::OnDisabled);
    }
    component.destroyed_ = true;
    EngineInternals& engine = EngineInternals::Current();
    engine.StopRoutines(component);
    if (component.created_) Notify(component, &Component::OnDestroyed);
    engine.StopRoutines(component);
    component.MarkDead();

    if (GameObject* owner = component.owner_) {
        auto& list = owner->components_;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() == &component) {
                // Moved out before the erase, which would otherwise free the component while its
                // own code may be on the call stack.
                auto owned = std::move(*it);
                list.erase(it);
                engine.Graveyard(std::move(owned));
                break;
            }
        }
    }
}

void Lifecycle::NotifyQuit(GameObject& object) {
    if (object.destroyed_) return;
    for (std::size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        // Disabled components are told too, provided they were created once.
        if (!c.destroyed_ && c.created_) Notify(c, &Component::OnApplicationQuit);
    }
    for (std::size_t i = 0; i < object.children_.size(); ++i) NotifyQuit(*object.children_[i]);
}

}  // namespace bs
