#pragma once
// A Lua function kept for C++ in the registry, released when the last handle goes.
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "backends/lua/lua_state.h"
#include "platform/script_api.h"

namespace bs::lua {

class LuaCallbackTarget : public ScriptCallback::Target {
public:
    // Takes the function on top of the stack (and pops it).
    LuaCallbackTarget(lua_State* L, std::weak_ptr<LuaState> state, std::string origin);
    ~LuaCallbackTarget() override;

    bool Alive() const override { return !state_.expired(); }
    bool Invoke(const std::vector<ScriptValue>& arguments) override;

private:
    std::weak_ptr<LuaState> state_;
    int ref_;
    // Where the function came from ("callback passed to UILoader.Discconect"), for the log.
    std::string origin_;
};

}  // namespace bs::lua
