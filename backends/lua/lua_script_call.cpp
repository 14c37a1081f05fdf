/*
 * Reads a script's arguments off the Lua stack with strict type checks, and turns C++ values into
 * Lua values for the way back. The typed readers find their stack slot through Slot and report a
 * mismatch through Wrong, which throws; callers therefore run inside Guarded, so that the
 * exception ends there and becomes a Lua error. Results given to Return are only collected here
 * and reach the stack later through PushValue.
 */
#include "backends/lua/lua_script_call.h"

#include <cmath>

#include "backends/lua/lua_callback_target.h"
#include "platform/error.h"

namespace bs::lua {

LuaScriptCall::LuaScriptCall(lua_State* L, int firstArgument, std::string functionName,
                             std::weak_ptr<LuaState> state)
    : L_(L),
      first_(firstArgument),
      count_(lua_gettop(L) - firstArgument + 1),
      functionName_(std::move(functionName)),
      state_(std::move(state)) {
    // A start more than one past the top gives a negative count: top 0 and firstArgument 2 make 0
    // - 2 + 1 = -1.
    if (count_ < 0) count_ = 0;
}

std::string LuaScriptCall::Traceback() const {
    // Level 1 starts at the caller and leaves out the C function now running.
    luaL_traceback(L_, L_, nullptr, 1);
    std::string trace = lua_tostring(L_, -1);
    lua_pop(L_, 1);
    return trace;
}

int LuaScriptCall::Slot(int index) const {
    // 0 stands for "no such argument". With first_ 2 and count_ 3, index 3 is slot 4 and index 4
    // gives 0.
    if (index < 1 || index > count_) return 0;
    return first_ + index - 1;
}

void LuaScriptCall::Wrong(int index, const char* expected) const {
    const int slot = Slot(index);
    const char* got = slot ? luaL_typename(L_, slot) : "no value";
    throw Error("bad argument #" + std::to_string(index) + " to " + functionName_ + " (" + expected +
                " expected, got " + got + ")");
}

bool LuaScriptCall::IsNil(int index) const {
    const int slot = Slot(index);
    return slot == 0 || lua_isnil(L_, slot);
}

double LuaScriptCall::Number(int index) const {
    const int slot = Slot(index);
    // Compares the type itself, since lua_isnumber would also accept a string such as "10".
    if (!slot || lua_type(L_, slot) != LUA_TNUMBER) Wrong(index, "number");
    return lua_tonumber(L_, slot);
}

std::int64_t LuaScriptCall::Integer(int index) const {
    const int slot = Slot(index);
    if (!slot || lua_type(L_, slot) != LUA_TNUMBER) Wrong(index, "integer");
    int exact = 0;
    // A float with a whole value passes, so 3.0 gives 3, while 3.5 leaves exact at 0 and is
    // refused.
    lua_Integer value = lua_tointegerx(L_, slot, &exact);
    if (!exact) Wrong(index, "integer");
    return value;
}

bool LuaScriptCall::Boolean(int index) const {
    const int slot = Slot(index);
    if (!slot || lua_type(L_, slot) != LUA_TBOOLEAN) Wrong(index, "boolean");
    return lua_toboolean(L_, slot) != 0;
}

std::string LuaScriptCall::Text(int index) const {
    const int slot = Slot(index);
    const int type = slot ? lua_type(L_, slot) : LUA_TNONE;
    // A number is accepted as text too; Describe converts a copy, so the argument itself stays a
    // number.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) Wrong(index, "string");
    return lua::Describe(L_, slot);
}

std::string LuaScriptCall::Describe(int index) const {
    const int slot = Slot(index);
    return slot ? lua::Describe(L_, slot) : "nil";
}

ScriptCallback LuaScriptCall::Callback(int index) const {
    const int slot = Slot(index);
    // A missing or nil argument gives an empty callback, which lets scripts leave it out.
    if (IsNil(index)) return {};
    if (lua_type(L_, slot) != LUA_TFUNCTION) Wrong(index, "function");
    // The LuaCallbackTarget constructor pops what it references, so it gets a copy and the
    // argument slots stay in place.
    lua_pushvalue(L_, slot);
    return ScriptCallback(std::make_shared<LuaCallbackTarget>(
        L_, state_, "callback passed to " + functionName_ + " argument #" + std::to_string(index)));
}

void PushValue(lua_State* L, const ScriptValue& value) {
    struct Pusher {
        lua_State* L;
        void operator()(std::monostate) const { lua_pushnil(L); }
        void operator()(bool b) const { lua_pushboolean(L, b); }
        void operator()(std::int64_t i) const { lua_pushinteger(L, static_cast<lua_Integer>(i)); }
        void operator()(double d) const { lua_pushnumber(L, d); }
        void operator()(const std::string& s) const { lua_pushlstring(L, s.data(), s.size()); }
        void operator()(const std::shared_ptr<const ScriptList>& list) const {
            // Each nesting level leaves its table on the stack while its items are pushed, so room
            // is claimed per level.
            luaL_checkstack(L, 3, "list too deep");
            lua_createtable(L, static_cast<int>(list->size()), 0);
            lua_Integer index = 0;
            for (auto& item : *list) {
                PushValue(L, item);
                // Lua lists count from 1, so the first item is stored at index 1. The call pops
                // the item and leaves the table on top.
                lua_rawseti(L, -2, ++index);
            }
        }
        void operator()(const std::shared_ptr<const ScriptRecord>& record) const {
            luaL_checkstack(L, 3, "record too deep");
            lua_createtable(L, 0, static_cast<int>(record->size()));
            for (auto& [name, field] : *record) {
                PushValue(L, field);
                lua_setfield(L, -2, name.c_str());
            }
        }
    };
    std::visit(Pusher{L}, value.Get());
}

}  // namespace bs::lua
