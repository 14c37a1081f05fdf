#include "backends/lua/game_object_handle.h"

#include <new>

#include "backends/lua/lua_state.h"
#include "platform/error.h"

namespace bs::lua {

namespace {

constexpr const char* kMetatable = "bs.GameObject";

// nullptr when the value is something else (a method called with "." instead of ":").
Ref<GameObject>* HandleAt(lua_State* L, int index) {
    return static_cast<Ref<GameObject>*>(luaL_testudata(L, index, kMetatable));
}

GameObject& Target(lua_State* L) {
    Ref<GameObject>* handle = HandleAt(L, 1);
    if (!handle) throw Error("expected a game object; call its methods with ':'");
    GameObject* object = handle->Get();
    if (!object) throw Error("the game object was destroyed");
    return *object;
}

int Name(lua_State* L) {
    return Guarded(L, [&] {
        const std::string& name = Target(L).Name();
        lua_pushlstring(L, name.data(), name.size());
        return 1;
    });
}

int SetActive(lua_State* L) {
    return Guarded(L, [&] {
        if (lua_type(L, 2) != LUA_TBOOLEAN) throw Error("bad argument #1 to SetActive (boolean expected)");
        Target(L).SetActive(lua_toboolean(L, 2) != 0);
        return 0;
    });
}

int ActiveSelf(lua_State* L) {
    return Guarded(L, [&] {
        lua_pushboolean(L, Target(L).ActiveSelf());
        return 1;
    });
}

int ActiveInHierarchy(lua_State* L) {
    return Guarded(L, [&] {
        lua_pushboolean(L, Target(L).ActiveInHierarchy());
        return 1;
    });
}

// object:AddComponent("ConsoleToScreen"): attaches a registered component kind by name;
// its creation and enable notifications run before the call returns.
int AddComponent(lua_State* L) {
    return Guarded(L, [&] {
        GameObject& object = Target(L);
        if (lua_type(L, 2) != LUA_TSTRING) throw Error("bad argument #1 to AddComponent (kind name expected)");
        object.AddComponentOfKind(lua_tostring(L, 2));
        return 0;
    });
}

int IsAlive(lua_State* L) {
    Ref<GameObject>* handle = HandleAt(L, 1);
    lua_pushboolean(L, handle && handle->Get() != nullptr);
    return 1;
}

// Upvalue: the method table.
int Index(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING && std::string_view(lua_tostring(L, 2)) == "name") return Name(L);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int ToString(lua_State* L) {
    Ref<GameObject>* handle = HandleAt(L, 1);
    GameObject* object = handle ? handle->Get() : nullptr;
    if (object)
        lua_pushfstring(L, "GameObject '%s'", object->Name().c_str());
    else
        lua_pushliteral(L, "GameObject (destroyed)");
    return 1;
}

int Collect(lua_State* L) {
    if (Ref<GameObject>* handle = HandleAt(L, 1)) handle->~Ref<GameObject>();
    return 0;
}

}  // namespace

void RegisterGameObjectHandle(lua_State* L) {
    luaL_newmetatable(L, kMetatable);
    lua_newtable(L);
    const luaL_Reg methods[] = {{"Name", Name},
                                {"SetActive", SetActive},
                                {"ActiveSelf", ActiveSelf},
                                {"ActiveInHierarchy", ActiveInHierarchy},
                                {"IsAlive", IsAlive},
                                {"AddComponent", AddComponent},
                                {nullptr, nullptr}};
    luaL_setfuncs(L, methods, 0);
    lua_pushcclosure(L, Index, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, ToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, Collect);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

void PushGameObjectHandle(lua_State* L, GameObject& object) {
    void* memory = lua_newuserdatauv(L, sizeof(Ref<GameObject>), 0);
    new (memory) Ref<GameObject>(object);
    luaL_setmetatable(L, kMetatable);
}

}  // namespace bs::lua
