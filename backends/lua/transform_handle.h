#pragma once
// `obj.transform`: the placement of a game object, read and written as plain tables.
//
//   t.position, t.localPosition            {x =, y =, z =}, world and local
//   t.eulerAngles, t.localEulerAngles      degrees, world and local
//   t.localScale
//   t.parent (assignable: a transform, a game object or nil; the world placement stays)
//   t:SetParent(parent, worldPositionStays)
//   t.childCount, t.children (a list), t:Find("Panel/Button")
//   t:Translate({x =, y =, z =})           along the object's own axes
//   t.gameObject
#include <lua.hpp>

#include "platform/game_object.h"

namespace bs::lua {

void RegisterTransformHandle(lua_State* L);
void PushTransformHandle(lua_State* L, GameObject& owner);
// The owner of the transform handle at `index`, or nullptr when the value is none.
Ref<GameObject>* TransformRefAt(lua_State* L, int index);

}  // namespace bs::lua
