/*
 * Drives an instance of a script class from a component's notifications. OnCreated builds the
 * instance and keeps it by registry reference; later notifications and host messages go through
 * Invoke, which does nothing while instanceRef_ is -1. Invoke hands the instance, method name and
 * arguments to InvokeMethod under ProtectedCall, so a failing lookup is logged just like a failing
 * method.
 */
#include "backends/lua/script_component.h"

#include "backends/lua/game_object_handle.h"
#include "backends/lua/lua_script_call.h"
#include "backends/lua/runtime_impl.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/time.h"

namespace bs {

namespace {

// Stack: instance, method name, arguments... Looks the method up inside the protected
// call, since a class may look methods up through metamethods of its own.
int InvokeMethod(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_gettable(L, 1);
    // A missing method is no error: the false result tells Invoke that the class has none.
    if (!lua_isfunction(L, -1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_replace(L, 2);
    // Method first, instance as its first argument.
    lua_pushvalue(L, 1);
    // Slots 1 and 2 are swapped through copies on top. With one argument the stack goes from
    // instance, method, argument to method, instance, argument; the top is 3, so lua_call gets 2
    // arguments.
    lua_pushvalue(L, 2);
    lua_replace(L, 1);
    lua_replace(L, 2);
    lua_call(L, lua_gettop(L) - 1, 0);
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

ScriptComponent::~ScriptComponent() { ReleaseInstance(); }

void ScriptComponent::ReleaseInstance() {
    // OnDestroyed and the destructor both come here; the -1 makes the second call do nothing.
    if (instanceRef_ < 0) return;
    if (auto state = state_.lock()) luaL_unref(state->L, LUA_REGISTRYINDEX, instanceRef_);
    instanceRef_ = -1;
}

void ScriptComponent::OnCreated() {
    const std::string where = "ScriptComponent on '" + gameObject().Name() + "': ";
    auto* runtime = TryService<HotUpdateRuntime>();
    if (!runtime) {
        Log::Error(where + "no hot-update runtime is running, class '" + className + "' stays idle");
        return;
    }
    auto& impl = StateOf(*runtime);
    lua_State* L = impl.L();
    std::string error;
    if (!impl.PushClass(assembly, className, error)) {
        Log::Error(where + error);
        return;
    }
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pushliteral(L, "gameObject");
    lua::PushGameObjectHandle(L, gameObject());
    // Set raw, because the class may define __newindex and this code runs outside ProtectedCall.
    lua_rawset(L, -3);
    instanceRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    // luaL_ref has popped the instance, so this removes the class that PushClass left.
    lua_pop(L, 1);
    // Must be set before the call below, since Invoke gives up when state_ is empty.
    state_ = impl.state;
    Invoke("OnCreated");
}

void ScriptComponent::OnEnabled() { Invoke("OnEnabled"); }
void ScriptComponent::OnStarted() { Invoke("OnStarted"); }
void ScriptComponent::OnUpdate() { Invoke("OnUpdate", {ScriptValue(Time::DeltaTime())}); }
void ScriptComponent::OnDisabled() { Invoke("OnDisabled"); }
void ScriptComponent::OnApplicationQuit() { Invoke("OnApplicationQuit"); }

void ScriptComponent::OnDestroyed() {
    // The script's method needs the instance, so the reference goes only afterwards.
    Invoke("OnDestroyed");
    ReleaseInstance();
}

bool ScriptComponent::ReceiveMessage(std::string_view method, const std::string& argument) {
    return Invoke(std::string(method).c_str(), {ScriptValue(argument)});
}

bool ScriptComponent::Invoke(const char* method, const std::vector<ScriptValue>& arguments) {
    if (instanceRef_ < 0) return false;
    // Holding the shared_ptr also keeps the state open until the call has returned.
    auto state = state_.lock();
    if (!state) return false;
    lua_State* L = state->L;
    // The 4 extra slots are for InvokeMethod, the instance, the method name and the message
    // handler that ProtectedCall adds.
    if (!lua_checkstack(L, static_cast<int>(arguments.size()) + 4)) return false;
    lua_pushcfunction(L, InvokeMethod);
    lua_rawgeti(L, LUA_REGISTRYINDEX, instanceRef_);
    lua_pushstring(L, method);
    for (auto& argument : arguments) lua::PushValue(L, argument);
    if (auto failure = lua::ProtectedCall(L, 2 + static_cast<int>(arguments.size()), 1)) {
        Log::Write(LogType::Error,
                   "ScriptComponent " + className + "." + method + " on '" + gameObject().Name() +
                       "': " + failure->message,
                   failure->traceback);
        return true;
    }
    const bool found = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return found;
}

}  // namespace bs
