/*
 * Builds the metatables behind the scene handles and converts vectors to and from Lua tables.
 * RegisterHandleType sorts a type's functions into method, getter and setter tables and binds them
 * as upvalues to Index and NewIndex, which then serve every read and write of a member. Names
 * found in none of them raise an error at the script's line. PushVector3 and ReadVector3 carry
 * vectors across by value.
 */
#include "backends/lua/handle_type.h"

#include <optional>
#include <string>

#include "platform/error.h"

namespace bs::lua {

namespace {

// Upvalues: methods, getters, type name, hint. Arguments: handle, key. Nothing with a
// destructor lives here, so a raised Lua error unwinds cleanly.
int Index(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING) {
        // lua_rawget replaces the key on top with the result, so a copy is used up and the
        // original stays at 2 for the next lookup and the message. Methods are searched first and
        // win over a getter of the same name.
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
        lua_pop(L, 1);
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) {
            // Called directly, not through lua_call, so its errors name the script's line.
            lua_CFunction get = lua_tocfunction(L, -1);
            // Leaves just handle and key, the stack a getter expects. The function pointer is
            // taken before this drops it.
            lua_settop(L, 2);
            return get(L);
        }
        lua_pop(L, 1);
    }
    luaL_where(L, 1);
    // luaL_tolstring gives text for a key of any type, but also pushes it below the message.
    // lua_remove drops it, so that lua_concat joins just the position and the message.
    lua_pushfstring(L, "%s has no member '%s'%s", lua_tostring(L, lua_upvalueindex(3)), luaL_tolstring(L, 2, nullptr),
                    lua_tostring(L, lua_upvalueindex(4)));
    lua_remove(L, -2);
    lua_concat(L, 2);
    return lua_error(L);
}

// Upvalues: setters, getters, type name. Arguments: handle, key, value.
int NewIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING) {
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) {
            lua_CFunction set = lua_tocfunction(L, -1);
            lua_settop(L, 3);
            set(L);
            return 0;
        }
        lua_pop(L, 1);
        lua_pushvalue(L, 2);
        // A name with a getter but no setter is reported as read-only, as for `c.kind = "x"`.
        // Methods are not among the getters, so assigning to one ends in the error below.
        const bool readable = lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL;
        lua_pop(L, 1);
        if (readable)
            return luaL_error(L, "%s.%s is read-only", lua_tostring(L, lua_upvalueindex(3)), lua_tostring(L, 2));
    }
    luaL_where(L, 1);
    lua_pushfstring(L, "cannot assign %s.%s: it is not a member", lua_tostring(L, lua_upvalueindex(3)),
                    luaL_tolstring(L, 2, nullptr));
    lua_remove(L, -2);
    lua_concat(L, 2);
    return lua_error(L);
}

// The named key wins and the position is tried only when it is nil: {x = 7, 1, 2, 3} reads as 7,
// 2, 3. A value that is not a number, even the text "1", gives an empty result. The stack is left
// as it was.
std::optional<float> NumberField(lua_State* L, int table, const char* key, int position) {
    lua_getfield(L, table, key);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_rawgeti(L, table, position);
    }
    std::optional<float> value;
    if (lua_type(L, -1) == LUA_TNUMBER) value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

}  // namespace

void RegisterHandleType(lua_State* L, const char* metatable, const char* typeName, const luaL_Reg* methods,
                        const Member* members, lua_CFunction toString, lua_CFunction collect,
                        const char* hint) {
    luaL_newmetatable(L, metatable);
    const int meta = lua_gettop(L);

    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    lua_newtable(L);  // getters
    lua_newtable(L);  // setters
    for (const Member* m = members; m->name; ++m) {
        lua_pushcfunction(L, m->get);
        // With the function on top, the getters are at -3 and the setters at -2.
        lua_setfield(L, -3, m->name);
        if (m->set) {
            lua_pushcfunction(L, m->set);
            lua_setfield(L, -2, m->name);
        }
    }
    const int setters = lua_gettop(L);
    const int getters = setters - 1;
    const int methodTable = setters - 2;

    // The push order sets the upvalue numbers, so it must match what Index reads: methods 1,
    // getters 2, type name 3, hint 4. NewIndex below has its own order.
    lua_pushvalue(L, methodTable);
    lua_pushvalue(L, getters);
    lua_pushstring(L, typeName);
    lua_pushstring(L, hint ? hint : "");
    lua_pushcclosure(L, Index, 4);
    lua_setfield(L, meta, "__index");

    lua_pushvalue(L, setters);
    lua_pushvalue(L, getters);
    lua_pushstring(L, typeName);
    lua_pushcclosure(L, NewIndex, 3);
    lua_setfield(L, meta, "__newindex");

    lua_pushcfunction(L, toString);
    lua_setfield(L, meta, "__tostring");
    // Lua marks an object for finalization when its metatable is set, so __gc must be in place
    // before the first handle is pushed.
    lua_pushcfunction(L, collect);
    lua_setfield(L, meta, "__gc");
    // With this field set, getmetatable on a handle returns false, which keeps scripts away from
    // __gc and the other entries.
    lua_pushboolean(L, 0);
    lua_setfield(L, meta, "__metatable");
    lua_settop(L, meta - 1);
}

// The table is a fresh copy; changing its fields does not touch the source vector.
void PushVector3(lua_State* L, const Vector3& value) {
    lua_createtable(L, 0, 3);
    lua_pushnumber(L, value.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, value.y);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, value.z);
    lua_setfield(L, -2, "z");
}

Vector3 ReadVector3(lua_State* L, int index, const char* what) {
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TTABLE)
        throw Error(std::string(what) + " expects a vector such as {x = 1, y = 2, z = 3}, got " +
                    luaL_typename(L, index));
    auto x = NumberField(L, index, "x", 1);
    auto y = NumberField(L, index, "y", 2);
    auto z = NumberField(L, index, "z", 3);
    if (!x || !y || !z) throw Error(std::string(what) + " expects numbers x, y and z");
    return {*x, *y, *z};
}

}  // namespace bs::lua
