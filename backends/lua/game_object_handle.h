#pragma once
// The `gameObject` a script instance sees: a handle that notices when the object is
// destroyed (its methods then raise a script error instead of touching freed memory).
// docs/hot_update.md lists the whole API; in short:
//
//   obj.name (assignable), obj:Name(), obj.tag, obj.transform
//   obj:SetActive(false), obj:ActiveSelf(), obj:ActiveInHierarchy(), obj:IsAlive()
//   obj:AddComponent("Text")          the new component's handle
//   obj:GetComponent("Text")          a component by kind, the transform for "Transform",
//                                     or a script class's instance by class name; nil if none
//   obj:GetComponents("ScriptComponent")   a list of them
//   GameObject.Find("Hud")            the first active object of that name, or nil
#include <lua.hpp>

#include "platform/game_object.h"

namespace bs::lua {

// Creates the metatables of the game object, transform and component handles and the
// global `GameObject` table in `globals`; called once per state.
void RegisterGameObjectHandle(lua_State* L, int globals);
void PushGameObjectHandle(lua_State* L, GameObject& object);
// The live object of the game object or transform handle at `index`, or a raised
// bs::Error; nullptr when the value is nil and `nilAllowed`.
GameObject* GameObjectArgument(lua_State* L, int index, const char* what, bool nilAllowed = false);

}  // namespace bs::lua
