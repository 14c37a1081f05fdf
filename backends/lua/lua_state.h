#pragma once
// The one Lua state of a runtime, and the two rules every call across the C++/Lua
// boundary follows here:
//   - C++ calls into Lua only through ProtectedCall, so a script error never unwinds
//     C++ frames;
//   - a C function called by Lua runs its C++ work inside Guarded, which turns a C++
//     exception into a Lua error only after every C++ object of that work is gone.
#include <lua.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "backends/lua/script_heap.h"

namespace bs::lua {

// Shared by the runtime; callbacks and script components keep a weak_ptr, so they
// notice when the runtime, and with it the state, is gone.
struct LuaState {
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;
    ScriptHeap heap;  // before L, so it outlives the state
    lua_State* L;
};

struct ScriptFailure {
    // The script's message, with chunk name and line when Lua knows them.
    std::string message;
    std::string traceback;
};

// Calls the function below the nargs arguments on top of the stack. On success the
// nresults results are left on the stack; on failure nothing is left.
std::optional<ScriptFailure> ProtectedCall(lua_State* L, int nargs, int nresults);

// Pushes luaL_where(level) + message and raises it. Only for use where no C++ object
// with a destructor is alive in the current C function.
[[noreturn]] void RaiseMessage(lua_State* L, const char* message);

template <class Body>
int Guarded(lua_State* L, Body&& body) {
    bool failed = false;
    int results = 0;
    {
        std::string message;
        try {
            results = body();
        } catch (const std::exception& e) {
            failed = true;
            message = e.what();
        } catch (...) {
            failed = true;
            message = "unknown error";
        }
        if (failed) {
            luaL_where(L, 1);
            lua_pushlstring(L, message.data(), message.size());
            lua_concat(L, 2);
        }
    }
    if (failed) lua_error(L);
    return results;
}

// The value at the index as a script's tostring would show it for plain values, with
// no metamethod run (so it never raises).
std::string Describe(lua_State* L, int index);

}  // namespace bs::lua
