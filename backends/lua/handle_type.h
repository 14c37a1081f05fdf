#pragma once
// What the scene handles (game object, transform, component) share: a metatable whose
// __index answers methods and readable members and raises on any other name, so a
// typo such as `obj.postion` is a script error at its line instead of a silent nil;
// and vectors, which cross as plain tables {x = 1, y = 2, z = 3}.
#include <lua.hpp>

#include <new>

#include "platform/math.h"
#include "platform/object_ref.h"

namespace bs::lua {

// A readable member and, when `set` is not null, an assignable one. Both find the
// handle at stack index 1 (the key at 2); `set` finds the new value at index 3. They
// are called directly from the metamethod, so their errors name the script's line.
struct Member {
    const char* name;
    lua_CFunction get;
    lua_CFunction set;
};

// Creates the metatable `metatable` in the registry. `typeName` names the handle in
// errors; `collect` releases what the handle holds; `hint`, when not null, is appended
// to the error for an unknown name. Both lists end with an entry whose name is null.
void RegisterHandleType(lua_State* L, const char* metatable, const char* typeName, const luaL_Reg* methods,
                        const Member* members, lua_CFunction toString, lua_CFunction collect,
                        const char* hint = nullptr);

// Handles are full userdata holding a Ref, so they notice when their target is gone.
template <class T>
void PushRef(lua_State* L, T& target, const char* metatable) {
    void* memory = lua_newuserdatauv(L, sizeof(Ref<T>), 0);
    new (memory) Ref<T>(target);
    luaL_setmetatable(L, metatable);
}

template <class T>
Ref<T>* RefAt(lua_State* L, int index, const char* metatable) {
    return static_cast<Ref<T>*>(luaL_testudata(L, index, metatable));
}

template <class T>
int CollectRef(lua_State* L, const char* metatable) {
    if (Ref<T>* ref = RefAt<T>(L, 1, metatable)) ref->~Ref<T>();
    return 0;
}

void PushVector3(lua_State* L, const Vector3& value);
// Reads {x =, y =, z =} or {1, 2, 3}; raises bs::Error naming `what` otherwise.
Vector3 ReadVector3(lua_State* L, int index, const char* what);

}  // namespace bs::lua
