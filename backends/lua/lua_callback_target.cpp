/*
 * Holds a script function by registry reference so that C++ can call it later. Invoke fetches the
 * function back and runs it through ProtectedCall, logging a failure under origin_. Both Invoke
 * and the destructor lock the weak_ptr first, because the reference means nothing once the state
 * is closed.
 */
#include "backends/lua/lua_callback_target.h"

#include "backends/lua/lua_script_call.h"
#include "platform/log.h"

namespace bs::lua {

LuaCallbackTarget::LuaCallbackTarget(lua_State* L, std::weak_ptr<LuaState> state, std::string origin)
    : state_(std::move(state)), ref_(luaL_ref(L, LUA_REGISTRYINDEX)), origin_(std::move(origin)) {}

LuaCallbackTarget::~LuaCallbackTarget() {
    if (auto state = state_.lock()) luaL_unref(state->L, LUA_REGISTRYINDEX, ref_);
}

bool LuaCallbackTarget::Invoke(const std::vector<ScriptValue>& arguments) {
    auto state = state_.lock();
    if (!state) return false;
    // Runs on the runtime's main stack, not on the thread that passed the function, which may be a
    // finished coroutine by now.
    lua_State* L = state->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    if (!lua_checkstack(L, static_cast<int>(arguments.size()) + 2)) {
        lua_pop(L, 1);
        Log::Error("script " + origin_ + ": too many arguments");
        return false;
    }
    for (auto& argument : arguments) PushValue(L, argument);
    if (auto failure = ProtectedCall(L, static_cast<int>(arguments.size()), 0)) {
        Log::Write(LogType::Error, "script " + origin_ + ": " + failure->message, failure->traceback);
        return false;
    }
    return true;
}

}  // namespace bs::lua
