#pragma once
// A component as scripts see it from GetComponent, GetComponents and AddComponent:
//
//   c.kind            the registered kind name ("Text", "ScriptComponent")
//   c.enabled         assignable
//   c.gameObject, c.transform, c:IsAlive()
//   c.className, c.instance   for a ScriptComponent: its class and its script instance
#include <lua.hpp>

#include "platform/component.h"

namespace bs::lua {

void RegisterComponentHandle(lua_State* L);
void PushComponentHandle(lua_State* L, Component& component);

}  // namespace bs::lua
