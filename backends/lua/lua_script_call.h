#pragma once
// A script's call into a registered C++ function, read from the Lua stack.
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "backends/lua/lua_state.h"
#include "platform/script_api.h"

namespace bs::lua {

class LuaScriptCall : public ScriptCall {
public:
    // The arguments are the stack slots firstArgument.. top.
    LuaScriptCall(lua_State* L, int firstArgument, std::string functionName, std::weak_ptr<LuaState> state);

    const std::string& FunctionName() const override { return functionName_; }
    int Count() const override { return count_; }
    bool IsNil(int index) const override;
    double Number(int index) const override;
    std::int64_t Integer(int index) const override;
    bool Boolean(int index) const override;
    std::string Text(int index) const override;
    std::string Describe(int index) const override;
    ScriptCallback Callback(int index) const override;
    void Return(ScriptValue value) override { returns_.push_back(std::move(value)); }
    // The script's stack at this call, "stack traceback:\n\t...", for errors it logs.
    std::string Traceback() const;

    const std::vector<ScriptValue>& Returns() const { return returns_; }

private:
    int Slot(int index) const;
    [[noreturn]] void Wrong(int index, const char* expected) const;

    lua_State* L_;
    int first_;
    int count_;
    std::string functionName_;
    std::weak_ptr<LuaState> state_;
    std::vector<ScriptValue> returns_;
};

void PushValue(lua_State* L, const ScriptValue& value);

}  // namespace bs::lua
