/*
 * Opens and closes the Lua state and carries script errors over to C++. ProtectedCall runs a
 * function under MessageHandler, which joins message and traceback into one string, and afterwards
 * splits that string again into a ScriptFailure.
 */
#include "backends/lua/lua_state.h"

#include <cstdio>
#include <string_view>

#include "platform/error.h"

namespace bs::lua {

namespace {

// luaL_traceback puts a newline between the message and its "stack traceback:" line, so this text
// marks the joint.
constexpr std::string_view kTracebackMark = "\nstack traceback:";

// Runs where the error was raised, so the traceback still sees the script's frames.
int MessageHandler(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    // A script may raise any value; error({}) becomes "(error object is a table value)".
    if (!message) message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    luaL_traceback(L, L, message, 1);
    return 1;
}

}  // namespace

LuaState::LuaState() : L(heap.NewState()) {
    if (!L) throw Error("the script runtime could not create its state (out of memory)");
}

LuaState::~LuaState() { lua_close(L); }

std::optional<ScriptFailure> ProtectedCall(lua_State* L, int nargs, int nresults) {
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, MessageHandler);
    // The handler must sit below the function. With top 5 and nargs 2, base is 3: the handler
    // takes slot 3 and the function moves to 4. lua_pcall removes only the function and arguments,
    // so the handler is still at base afterwards.
    lua_insert(L, base);
    const int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    if (status == LUA_OK) return std::nullopt;
    std::string full;
    if (const char* text = lua_tostring(L, -1)) full = text;
    lua_pop(L, 1);
    ScriptFailure failure;
    // Lua skips the handler when memory runs out, so that text has no mark and goes whole into
    // message.
    if (auto mark = full.find(kTracebackMark); mark != std::string::npos) {
        failure.message = full.substr(0, mark);
        // Skips the newline, so the traceback begins at "stack traceback:".
        failure.traceback = full.substr(mark + 1);
    } else {
        failure.message = std::move(full);
    }
    return failure;
}

void RaiseMessage(lua_State* L, const char* message) {
    luaL_where(L, 1);
    lua_pushstring(L, message);
    lua_concat(L, 2);
    lua_error(L);
    // lua_error does not return; this keeps [[noreturn]] honest for the compiler.
    throw Error(message);
}

std::string Describe(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNUMBER:
        case LUA_TSTRING: {
            // lua_tolstring turns a number into a string in place, so convert a copy.
            lua_pushvalue(L, index);
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            std::string out(text, length);
            lua_pop(L, 1);
            return out;
        }
        default: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
            return buffer;
        }
    }
}

}  // namespace bs::lua
