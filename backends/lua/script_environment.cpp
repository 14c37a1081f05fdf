/*
 * Builds the global table scripts fall back to and routes their use of registered modules into
 * C++. A name missing from it reaches GlobalIndex, which hands out one cached proxy table per
 * module; reading from a proxy goes to ModuleIndex and assigning to ModuleNewIndex. The closures
 * hold names and look them up in the api when used, so registrations may change while scripts keep
 * old functions. They also hold the runtime as a raw pointer, so it must stay at its address while
 * scripts can run.
 */
#include <string>
#include <string_view>

#include "backends/lua/game_object_handle.h"
#include "backends/lua/lua_script_call.h"
#include "backends/lua/runtime_impl.h"
#include "platform/error.h"
#include "platform/log.h"

namespace bs::lua {

namespace {

using Impl = HotUpdateRuntimeState;

// Only for closures whose first upvalue is the runtime pointer; Print has no upvalues and cannot
// use it.
Impl& RuntimeOf(lua_State* L) { return *static_cast<Impl*>(lua_touserdata(L, lua_upvalueindex(1))); }

std::string Joined(ScriptCall& call) {
    std::string text;
    // The arguments "a", nil, 3 give "a", "nil" and "3" with tabs between them.
    for (int i = 1; i <= call.Count(); ++i) {
        if (i > 1) text += '\t';
        text += call.Describe(i);
    }
    return text;
}

int PushReturns(lua_State* L, const std::vector<ScriptValue>& returns) {
    // Lua promises a C function only a small number of free slots, so room for the results is
    // claimed first.
    luaL_checkstack(L, static_cast<int>(returns.size()), "too many results");
    for (auto& value : returns) PushValue(L, value);
    return static_cast<int>(returns.size());
}

// Upvalues: runtime, module name, function name, the module's proxy table.
int CallFunction(lua_State* L) {
    return Guarded(L, [&] {
        Impl& runtime = RuntimeOf(L);
        const std::string module = lua_tostring(L, lua_upvalueindex(2));
        const std::string name = lua_tostring(L, lua_upvalueindex(3));
        const std::string fullName = module + "." + name;
        const ScriptFunction* found = runtime.api.FindFunction(module, name);
        // A script can keep this closure after its module was removed, so the lookup may fail here
        // even though it worked when the closure was made.
        if (!found || !*found) throw Error(fullName + " is not registered");
        // A copy: the function may register its own name again while it runs.
        ScriptFunction function = *found;
        // Module.Function(...) and Module:Function(...) both work.
        const int first = lua_rawequal(L, 1, lua_upvalueindex(4)) ? 2 : 1;
        // For Log:Info("x") the proxy is in slot 1, so reading starts at 2 and the count is 2 - 2
        // + 1 = 1. Either way "x" is argument 1.
        LuaScriptCall call(L, first, fullName, runtime.state);
        function(call);
        return PushReturns(L, call.Returns());
    });
}

// Upvalues: runtime, module name, cache of function closures. Arguments: proxy, key.
int ModuleIndex(lua_State* L) {
    return Guarded(L, [&] {
        // Returning no results makes the read give nil, so a key of another type is simply absent.
        if (lua_type(L, 2) != LUA_TSTRING) return 0;
        Impl& runtime = RuntimeOf(L);
        const std::string module = lua_tostring(L, lua_upvalueindex(2));
        const std::string key = lua_tostring(L, 2);
        if (runtime.api.FindFunction(module, key)) {
            lua_pushvalue(L, 2);
            // Reading the same function twice gives the same closure. It stays usable after a new
            // registration, as CallFunction finds the function by name.
            if (lua_rawget(L, lua_upvalueindex(3)) != LUA_TNIL) return 1;
            lua_pop(L, 1);
            lua_pushlightuserdata(L, &runtime);
            lua_pushvalue(L, lua_upvalueindex(2));
            lua_pushvalue(L, 2);
            // The proxy becomes the fourth upvalue, by which CallFunction recognises a call made
            // with a colon.
            lua_pushvalue(L, 1);
            lua_pushcclosure(L, CallFunction, 4);
            lua_pushvalue(L, 2);
            // lua_rawset pops the key and this copy, which leaves the closure itself on top as the
            // result.
            lua_pushvalue(L, -2);
            lua_rawset(L, lua_upvalueindex(3));
            return 1;
        }
        if (auto* property = runtime.api.FindProperty(module, key)) {
            // Copied because the getter may register or remove this property while it runs, which
            // could invalidate the pointer.
            ScriptFunction getter = property->getter;
            if (!getter) throw Error(module + "." + key + " cannot be read");
            // Starting one past the top gives a count of 0, so the getter does not take the proxy
            // and key for arguments.
            LuaScriptCall call(L, lua_gettop(L) + 1, module + "." + key, runtime.state);
            getter(call);
            // A getter that returns nothing reads as nil, and of several values only the first is
            // used.
            if (call.Returns().empty()) return 0;
            PushValue(L, call.Returns().front());
            return 1;
        }
        return 0;
    });
}

// Upvalues: runtime, module name. Arguments: proxy, key, value.
int ModuleNewIndex(lua_State* L) {
    return Guarded(L, [&] {
        Impl& runtime = RuntimeOf(L);
        const std::string module = lua_tostring(L, lua_upvalueindex(2));
        // Describe takes a key of any type, so the error below can name it even when it is not a
        // string.
        const std::string key = Describe(L, 2);
        auto* property = lua_type(L, 2) == LUA_TSTRING ? runtime.api.FindProperty(module, key) : nullptr;
        // This also refuses to overwrite a registered function, since only properties are looked
        // up.
        if (!property) throw Error("cannot assign " + module + "." + key + ": it is not a property");
        if (!property->setter) throw Error("cannot assign " + module + "." + key + ": it is read-only");
        ScriptFunction setter = property->setter;
        // The assigned value is in slot 3, so the setter sees it as argument 1.
        LuaScriptCall call(L, 3, module + "." + key, runtime.state);
        setter(call);
        return 0;
    });
}

void PushNewProxy(lua_State* L, Impl& runtime, int nameIndex) {
    // Made absolute because the pushes below would shift a relative index to another value.
    nameIndex = lua_absindex(L, nameIndex);
    lua_newtable(L);  // the proxy, always empty
    lua_createtable(L, 0, 3);
    lua_pushlightuserdata(L, &runtime);
    lua_pushvalue(L, nameIndex);
    // The third upvalue of ModuleIndex: this module's own cache of function closures.
    lua_newtable(L);
    lua_pushcclosure(L, ModuleIndex, 3);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, &runtime);
    lua_pushvalue(L, nameIndex);
    lua_pushcclosure(L, ModuleNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    // With __metatable set to false, a script's getmetatable returns false and its setmetatable
    // raises an error for the proxy.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
}

// __index of the shared globals. Upvalues: runtime, cache of module proxies.
int GlobalIndex(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    Impl& runtime = RuntimeOf(L);
    size_t length = 0;
    const char* name = lua_tolstring(L, 2, &length);
    // Asked before the cache, so a removed module reads as nil although its proxy is still stored.
    if (!runtime.api.HasModule(std::string_view(name, length))) return 0;
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    PushNewProxy(L, runtime, 2);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, lua_upvalueindex(2));
    return 1;
}

int Print(lua_State* L) {
    return Guarded(L, [&] {
        std::string text;
        // Describe runs no __tostring, so a table prints as its type and address.
        for (int i = 1; i <= lua_gettop(L); ++i) {
            if (i > 1) text += '\t';
            text += Describe(L, i);
        }
        Log::Info(text);
        return 0;
    });
}

void CopyField(lua_State* L, int from, int to, const char* name) {
    lua_getfield(L, from, name);
    lua_setfield(L, to, name);
}

}  // namespace

// Opens the standard libraries into the real globals, copies chosen entries into a new table and
// returns a registry reference to that table. The order matters at the end: the table must be on
// top again when luaL_ref takes it.
int CreateSharedGlobals(lua_State* L, Impl& runtime) {
    luaL_openlibs(L);
    lua_pushglobaltable(L);
    const int g = lua_gettop(L);
    lua_newtable(L);
    const int shared = lua_gettop(L);
    // No file, process, module loading or debug access: assemblies are code of the
    // game, not of the device, and `load` would hand out the real globals.
    for (const char* name : {"assert", "error", "getmetatable", "ipairs", "next", "pairs", "pcall", "rawequal",
                             "rawget", "rawlen", "rawset", "select", "setmetatable", "tonumber", "tostring",
                             "type", "xpcall", "_VERSION", "string", "table", "math", "utf8", "coroutine"})
        CopyField(L, g, shared, name);
    lua_getfield(L, g, "os");
    const int os = lua_gettop(L);
    // The os table is rebuilt from four functions, as copying it whole would bring along execute,
    // remove and exit.
    lua_newtable(L);
    for (const char* name : {"clock", "date", "difftime", "time"}) CopyField(L, os, lua_gettop(L), name);
    lua_setfield(L, shared, "os");
    lua_pop(L, 1);
    lua_pushcfunction(L, Print);
    lua_setfield(L, shared, "print");

    lua_createtable(L, 0, 2);
    lua_pushlightuserdata(L, &runtime);
    // The cache of module proxies, second upvalue of GlobalIndex; it keeps a module's proxy the
    // same table on each read.
    lua_newtable(L);
    lua_pushcclosure(L, GlobalIndex, 2);
    lua_setfield(L, -2, "__index");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, shared);

    // Has to leave the stack as it found it, because luaL_ref below takes whatever is on top.
    RegisterGameObjectHandle(L, shared);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);  // the real globals
    return ref;
}

void RegisterLogModule(ScriptApi& api) {
    api.Module("Log")
        .Function("Info", [](ScriptCall& call) { Log::Info(Joined(call)); })
        .Function("Warning", [](ScriptCall& call) { Log::Warning(Joined(call)); })
        // With the script's stack, so the error reads as the game's, not the shell's.
        .Function("Error", [](ScriptCall& call) {
            // Only a call that came from Lua has a script stack; another kind of ScriptCall is
            // logged with an empty traceback.
            const auto* lua = dynamic_cast<const LuaScriptCall*>(&call);
            Log::Write(LogType::Error, Joined(call), lua ? lua->Traceback() : std::string());
        });
}

}  // namespace bs::lua
