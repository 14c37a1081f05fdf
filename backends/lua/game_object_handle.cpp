/*
 * Gives scripts a handle to a game object and the global GameObject table with Find. Methods and
 * members resolve the handle at index 1 through Target, which throws once the object is destroyed,
 * while IsAlive and ToString answer without it. Component lookups walk the object's components and
 * push either a component handle or a script's own instance. RegisterGameObjectHandle also
 * registers the transform and component handles, since the functions here push both, and it has to
 * run before a handle is pushed. GameObjectArgument lets other bindings accept an object or its
 * transform.
 */
#include "backends/lua/game_object_handle.h"

#include <string>
#include <string_view>

#include "backends/lua/component_handle.h"
#include "backends/lua/handle_type.h"
#include "backends/lua/lua_state.h"
#include "backends/lua/script_component.h"
#include "backends/lua/transform_handle.h"
#include "platform/error.h"
#include "platform/scene.h"

namespace bs::lua {

namespace {

constexpr const char* kMetatable = "bs.GameObject";

GameObject& Target(lua_State* L) {
    Ref<GameObject>* handle = RefAt<GameObject>(L, 1, kMetatable);
    if (!handle) throw Error("expected a game object; call its methods with ':'");
    GameObject* object = handle->Get();
    if (!object) throw Error("the game object was destroyed");
    return *object;
}

// The receiver takes index 1 of a method call, so the message counts from one less: a bad name at
// index 2 of GetComponent is reported as argument #1. Numbers are refused, although lua_tolstring
// would convert them. The length is carried along so that zero bytes inside the text survive.
std::string TextArgument(lua_State* L, int index, const char* function, const char* what) {
    if (lua_type(L, index) != LUA_TSTRING)
        throw Error(std::string("bad argument #") + std::to_string(index - 1) + " to " + function + " (" + what +
                    " expected, got " + luaL_typename(L, index) + ")");
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

// Serves both obj:Name() and the member obj.name, which works because it looks at index 1 alone.
int Name(lua_State* L) {
    return Guarded(L, [&] {
        const std::string& name = Target(L).Name();
        lua_pushlstring(L, name.data(), name.size());
        return 1;
    });
}

int SetName(lua_State* L) {
    return Guarded(L, [&] {
        GameObject& object = Target(L);
        object.SetName(TextArgument(L, 3, "name", "string"));
        return 0;
    });
}

int Tag(lua_State* L) {
    return Guarded(L, [&] {
        const std::string& tag = Target(L).Tag();
        lua_pushlstring(L, tag.data(), tag.size());
        return 1;
    });
}

int SetTag(lua_State* L) {
    return Guarded(L, [&] {
        GameObject& object = Target(L);
        object.SetTag(TextArgument(L, 3, "tag", "string"));
        return 0;
    });
}

int TransformOf(lua_State* L) {
    return Guarded(L, [&] {
        PushTransformHandle(L, Target(L));
        return 1;
    });
}

int SetActive(lua_State* L) {
    return Guarded(L, [&] {
        // Only true and false pass: nil, 0 or a left-out argument raises an error instead of being
        // converted by Lua's truth rules.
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
        const std::string kind = TextArgument(L, 2, "AddComponent", "kind name");
        PushComponentHandle(L, object.AddComponentOfKind(kind));
        return 1;
    });
}

// A component matches a name by its kind ("Text", "ScriptComponent") or, for a script
// component with an instance, by its class ("Game"); the latter pushes the instance.
bool PushMatch(lua_State* L, Component& component, std::string_view name) {
    // Leaves exactly one value on the stack when it returns true and none when false; both callers
    // count on that. The kind is compared first, so "ScriptComponent" yields the handle even when
    // the component has an instance.
    if (component.KindName() == name) {
        PushComponentHandle(L, component);
        return true;
    }
    auto* script = dynamic_cast<ScriptComponent*>(&component);
    // Without an instance a class name does not match, so the search goes on to the next
    // component.
    if (script && script->className == name && script->HasInstance()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, script->InstanceRef());
        return true;
    }
    return false;
}

int GetComponent(lua_State* L) {
    return Guarded(L, [&] {
        GameObject& object = Target(L);
        const std::string name = TextArgument(L, 2, "GetComponent", "kind or class name");
        // The transform has a handle type of its own and is answered before the components are
        // searched.
        if (name == "Transform") {
            PushTransformHandle(L, object);
            return 1;
        }
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            Component& component = object.ComponentAt(i);
            // Returns at the first match, with the value PushMatch left on top as the result.
            // Components that are no longer alive are passed over, even if still listed.
            if (component.Alive() && PushMatch(L, component, name)) return 1;
        }
        lua_pushnil(L);
        return 1;
    });
}

int GetComponents(lua_State* L) {
    return Guarded(L, [&] {
        GameObject& object = Target(L);
        const std::string name = TextArgument(L, 2, "GetComponents", "kind or class name");
        // The result table stays just below each pushed match, hence index -2 in the rawseti
        // calls, which also pop the match. Counting up before storing gives keys 1, 2 and so on
        // without gaps. No match yields an empty table, not nil.
        lua_newtable(L);
        lua_Integer count = 0;
        if (name == "Transform") {
            PushTransformHandle(L, object);
            lua_rawseti(L, -2, ++count);
        }
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            Component& component = object.ComponentAt(i);
            if (component.Alive() && PushMatch(L, component, name)) lua_rawseti(L, -2, ++count);
        }
        return 1;
    });
}

// A destroyed object, or a value that is not a game object handle, gives false instead of an
// error.
int IsAlive(lua_State* L) {
    Ref<GameObject>* handle = RefAt<GameObject>(L, 1, kMetatable);
    lua_pushboolean(L, handle && handle->Get() != nullptr);
    return 1;
}

int ToString(lua_State* L) {
    Ref<GameObject>* handle = RefAt<GameObject>(L, 1, kMetatable);
    GameObject* object = handle ? handle->Get() : nullptr;
    if (object)
        lua_pushfstring(L, "GameObject '%s'", object->Name().c_str());
    else
        lua_pushliteral(L, "GameObject (destroyed)");
    return 1;
}

int Collect(lua_State* L) { return CollectRef<GameObject>(L, kMetatable); }

// GameObject.Find(name): the first object of that name active in the hierarchy.
int Find(lua_State* L) {
    return Guarded(L, [&] {
        // GameObject.Find(...) and GameObject:Find(...) both work.
        const int at = lua_type(L, 1) == LUA_TTABLE ? 2 : 1;
        // The colon form passes the GameObject table itself as the first argument, which moves the
        // name to index 2.
        const std::string name = TextArgument(L, at, "GameObject.Find", "name");
        if (GameObject* found = FindObject(name))
            PushGameObjectHandle(L, *found);
        else
            lua_pushnil(L);
        return 1;
    });
}

}  // namespace

void RegisterGameObjectHandle(lua_State* L, int globals) {
    // Made absolute because the pushes below would shift a relative index: -1 would name the new
    // table once lua_createtable has run.
    globals = lua_absindex(L, globals);
    const luaL_Reg methods[] = {{"Name", Name},
                                {"SetActive", SetActive},
                                {"ActiveSelf", ActiveSelf},
                                {"ActiveInHierarchy", ActiveInHierarchy},
                                {"IsAlive", IsAlive},
                                {"AddComponent", AddComponent},
                                {"GetComponent", GetComponent},
                                {"GetComponents", GetComponents},
                                {nullptr, nullptr}};
    const Member members[] = {
        {"name", Name, SetName}, {"tag", Tag, SetTag}, {"transform", TransformOf, nullptr}, {nullptr, nullptr, nullptr}};
    // The last argument is added to the unknown-member error, so reading obj.position points the
    // script to .transform.
    RegisterHandleType(L, kMetatable, "GameObject", methods, members, ToString, Collect,
                       " (the placement is on .transform: position, eulerAngles, localScale, parent, ...)");
    // Scripts get transform and component handles from the functions above, so their metatables
    // are made in the same call.
    RegisterTransformHandle(L);
    RegisterComponentHandle(L);

    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, Find);
    lua_setfield(L, -2, "Find");
    lua_setfield(L, globals, "GameObject");
}

void PushGameObjectHandle(lua_State* L, GameObject& object) { PushRef(L, object, kMetatable); }

// A transform handle also carries a Ref to its game object, so both kinds end in the same owner. A
// null result means nil or a left-out argument with nilAllowed set; a destroyed object throws even
// then. The caller does not own the pointer.
GameObject* GameObjectArgument(lua_State* L, int index, const char* what, bool nilAllowed) {
    if (nilAllowed && lua_isnoneornil(L, index)) return nullptr;
    GameObject* owner = nullptr;
    if (Ref<GameObject>* handle = RefAt<GameObject>(L, index, kMetatable))
        owner = handle->Get();
    else if (Ref<GameObject>* transformOwner = TransformRefAt(L, index))
        owner = transformOwner->Get();
    else
        throw Error(std::string(what) + " expects a transform or a game object" + (nilAllowed ? " or nil" : "") +
                    ", got " + luaL_typename(L, index));
    if (!owner) throw Error(std::string(what) + ": the game object was destroyed");
    return owner;
}

}  // namespace bs::lua
