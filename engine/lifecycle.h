#pragma once
// The one place where component notifications are dispatched. Every activation
// change, creation and destruction goes through here, so the order is the same
// whichever call caused it.
#include "platform/component.h"
#include "platform/game_object.h"

namespace bs {

class Lifecycle {
public:
    // Brings the component's notification state in line with "enabled and active in
    // the hierarchy": created first if it never was, then enabled or disabled.
    static void Refresh(Component& component);
    // Refresh for every component of the object and its descendants, parents first.
    static void RefreshTree(GameObject& object);
    static void DestroyNow(GameObject& object);
    static void DestroyNow(Component& component);
    static void NotifyQuit(GameObject& object);
    // Runs one notification, writing anything it raises to the log.
    static void Notify(Component& component, void (Component::*notification)());
    static void Start(Component& component);
    static void Update(Component& component);

private:
    static void DisableTree(GameObject& object);
    static void DestroyTreeComponents(GameObject& object);
    static void MarkTreeDead(GameObject& object);
};

}  // namespace bs
