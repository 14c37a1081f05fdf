#pragma once
// The `gameObject` a script instance sees: a handle that notices when the object is
// destroyed (its methods then raise a script error instead of touching freed memory).
//
//   self.gameObject.name               the object's name
//   self.gameObject:Name()             the same
//   self.gameObject:SetActive(false)
//   self.gameObject:ActiveSelf(), self.gameObject:ActiveInHierarchy()
//   self.gameObject:IsAlive()
#include <lua.hpp>

#include "platform/game_object.h"

namespace bs::lua {

// Creates the handle's metatable in the registry; called once per state.
void RegisterGameObjectHandle(lua_State* L);
void PushGameObjectHandle(lua_State* L, GameObject& object);

}  // namespace bs::lua
