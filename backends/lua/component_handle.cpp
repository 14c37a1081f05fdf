/*
 * Gives scripts a handle to a component: a userdata holding a Ref, with C functions that answer
 * its members. RegisterComponentHandle builds the metatable that PushComponentHandle attaches, so
 * it has to run first. Member functions look up their component again on each call through Target,
 * which throws inside Guarded when the component is gone. IsAlive and ToString read the Ref
 * themselves, so they still answer for a destroyed component.
 */
#include "backends/lua/component_handle.h"

#include <string>

#include "backends/lua/game_object_handle.h"
#include "backends/lua/handle_type.h"
#include "backends/lua/lua_state.h"
#include "backends/lua/script_component.h"
#include "backends/lua/transform_handle.h"
#include "platform/error.h"
#include "platform/game_object.h"

namespace bs::lua {

namespace {

constexpr const char* kMetatable = "bs.Component";

// Null from RefAt means the value at index 1 is not a component handle; null from Get means its
// component is gone. The reference is meant for the current call, not for keeping.
Component& Target(lua_State* L) {
    Ref<Component>* handle = RefAt<Component>(L, 1, kMetatable);
    if (!handle) throw Error("expected a component; call its methods with ':'");
    Component* component = handle->Get();
    if (!component) throw Error("the component was destroyed");
    return *component;
}

int Kind(lua_State* L) {
    return Guarded(L, [&] {
        std::string_view kind = Target(L).KindName();
        lua_pushlstring(L, kind.data(), kind.size());
        return 1;
    });
}

int Enabled(lua_State* L) {
    return Guarded(L, [&] {
        lua_pushboolean(L, Target(L).Enabled());
        return 1;
    });
}

int SetEnabled(lua_State* L) {
    return Guarded(L, [&] {
        Component& component = Target(L);
        // The metamethod passes handle, key and value, hence index 3. Lua counts 0 as true, so
        // without this check `c.enabled = 0` would enable the component.
        if (lua_type(L, 3) != LUA_TBOOLEAN) throw Error("enabled expects a boolean");
        component.SetEnabled(lua_toboolean(L, 3) != 0);
        return 0;
    });
}

int GameObjectOf(lua_State* L) {
    return Guarded(L, [&] {
        PushGameObjectHandle(L, Target(L).gameObject());
        return 1;
    });
}

int TransformOf(lua_State* L) {
    return Guarded(L, [&] {
        PushTransformHandle(L, Target(L).gameObject());
        return 1;
    });
}

// Null means a live component of another kind; a destroyed one throws from Target, so callers need
// Guarded around this.
ScriptComponent* ScriptTarget(lua_State* L) { return dynamic_cast<ScriptComponent*>(&Target(L)); }

int ClassName(lua_State* L) {
    return Guarded(L, [&] {
        if (ScriptComponent* script = ScriptTarget(L))
            lua_pushlstring(L, script->className.data(), script->className.size());
        else
            lua_pushnil(L);
        return 1;
    });
}

int Instance(lua_State* L) {
    return Guarded(L, [&] {
        ScriptComponent* script = ScriptTarget(L);
        // Pushes the registry value itself, not a handle around it, so scripts reach the
        // instance's own fields.
        if (script && script->HasInstance())
            lua_rawgeti(L, LUA_REGISTRYINDEX, script->InstanceRef());
        else
            lua_pushnil(L);
        return 1;
    });
}

int IsAlive(lua_State* L) {
    Ref<Component>* handle = RefAt<Component>(L, 1, kMetatable);
    lua_pushboolean(L, handle && handle->Get() != nullptr);
    return 1;
}

int ToString(lua_State* L) {
    Ref<Component>* handle = RefAt<Component>(L, 1, kMetatable);
    Component* component = handle ? handle->Get() : nullptr;
    if (!component) {
        lua_pushliteral(L, "Component (destroyed)");
        return 1;
    }
    // A string_view need not end in a zero, which %s relies on, hence the copy. A "Text" on an
    // object named "Hud" prints as "Text on 'Hud'".
    const std::string kind(component->KindName());
    lua_pushfstring(L, "%s on '%s'", kind.empty() ? "Component" : kind.c_str(), component->gameObject().Name().c_str());
    return 1;
}

// Lua frees the userdata's memory but runs no C++ destructor, so __gc has to end the Ref.
int Collect(lua_State* L) { return CollectRef<Component>(L, kMetatable); }

}  // namespace

void RegisterComponentHandle(lua_State* L) {
    const luaL_Reg methods[] = {{"IsAlive", IsAlive}, {nullptr, nullptr}};
    // A null third entry makes the member read-only.
    const Member members[] = {{"kind", Kind, nullptr},
                              {"enabled", Enabled, SetEnabled},
                              {"gameObject", GameObjectOf, nullptr},
                              {"transform", TransformOf, nullptr},
                              {"className", ClassName, nullptr},
                              {"instance", Instance, nullptr},
                              {nullptr, nullptr, nullptr}};
    RegisterHandleType(L, kMetatable, "Component", methods, members, ToString, Collect);
}

void PushComponentHandle(lua_State* L, Component& component) { PushRef(L, component, kMetatable); }

}  // namespace bs::lua
