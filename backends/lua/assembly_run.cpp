// An assembly's top level run a slice at a time: the chunk runs in a script thread of
// its own, and a count hook pauses that thread once its slice has passed. The frame
// goes on, and the next slice resumes the thread where it paused.
#include <lua.hpp>

#include <chrono>
#include <string>
#include <utility>

#include "backends/lua/runtime_impl.h"
#include "platform/error.h"

namespace bs {

namespace {

using Clock = std::chrono::steady_clock;

// Instructions between looks at the clock: a look costs far less than these take.
constexpr int kInstructionsPerLook = 1000;

// The slice running now (only the main thread runs slices, one at a time).
struct Slice {
    lua_State* thread;
    Clock::time_point end;
    bool paused = false;
};
thread_local Slice* running = nullptr;

void PauseWhenSliceEnds(lua_State* L, lua_Debug*) {
    Slice* slice = running;
    // Threads the chunk makes inherit the hook: they, and a top level inside a call
    // made by C code (which cannot pause), run on untouched.
    if (!slice || slice->thread != L || !lua_isyieldable(L) || Clock::now() < slice->end) return;
    slice->paused = true;
    lua_yield(L, 0);
}

// The message a protected call of the chunk gives for the error on top of `thread`.
std::string ErrorText(lua_State* thread) {
    if (const char* message = lua_tostring(thread, -1)) return message;
    return std::string("(error object is a ") + luaL_typename(thread, -1) + " value)";
}

}  // namespace

std::unique_ptr<AssemblyRun> HotUpdateRuntime::StartAssembly(const CompiledChunk& chunk) {
    const std::string& assemblyName = chunk.AssemblyName();
    if (FindAssembly(assemblyName)) throw Error(lua::Where(assemblyName) + "an assembly of that name is already loaded");
    lua_State* L = state_->L();
    const int top = lua_gettop(L);
    lua_State* thread = lua_newthread(L);
    // Loading allocates every function of the chunk at once; a collection started in
    // the middle would walk the whole heap for garbage that loading does not make.
    const bool collecting = lua_gc(L, LUA_GCISRUNNING) != 0;
    if (collecting) lua_gc(L, LUA_GCSTOP);
    try {
        lua::LoadBytecode(thread, assemblyName, chunk.code_);
    } catch (...) {
        if (collecting) lua_gc(L, LUA_GCRESTART);
        lua_settop(L, top);
        throw;
    }
    if (collecting) lua_gc(L, LUA_GCRESTART);
    lua::SetChunkEnvironment(*state_, thread);
    std::unique_ptr<AssemblyRun> run(new AssemblyRun(*this, assemblyName));
    run->threadRef_ = luaL_ref(L, LUA_REGISTRYINDEX);  // the thread, which holds the chunk
    lua_settop(L, top);
    return run;
}

AssemblyRun::AssemblyRun(HotUpdateRuntime& runtime, std::string assemblyName)
    : runtime_(runtime), assemblyName_(std::move(assemblyName)), threadRef_(LUA_NOREF) {}

AssemblyRun::~AssemblyRun() {
    // The thread, and what the unfinished top level holds, go with the next collection.
    luaL_unref(StateOf(runtime_).L(), LUA_REGISTRYINDEX, threadRef_);
}

std::shared_ptr<Assembly> AssemblyRun::Continue(Clock::duration slice) {
    const std::string where = lua::Where(assemblyName_);
    if (over_) throw Error(where + "the run is over");
    HotUpdateRuntimeState& state = StateOf(runtime_);
    lua_State* L = state.L();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, threadRef_);
    lua_State* thread = lua_tothread(L, -1);
    lua_pop(L, 1);  // the registry still holds it

    Slice current{thread, Clock::now() + slice};
    Slice* outer = std::exchange(running, &current);
    lua_sethook(thread, PauseWhenSliceEnds, LUA_MASKCOUNT, kInstructionsPerLook);
    int results = 0;
    const int status = lua_resume(thread, L, 0, &results);
    running = outer;

    if (status == LUA_YIELD && current.paused) return nullptr;
    over_ = true;
    lua_sethook(thread, nullptr, 0, 0);
    if (status == LUA_YIELD) {
        // The top level yielded by itself: run whole, as a protected call, that fails.
        lua_settop(thread, 0);
        throw Error(where + "attempt to yield from outside a coroutine");
    }
    if (status != LUA_OK) {
        std::string message = ErrorText(thread);
        lua_settop(thread, 0);
        throw Error(where + message);
    }
    // As a protected call with one result: the first value returned, or nil.
    lua_settop(thread, results > 0 ? 1 : 0);
    if (results == 0) lua_pushnil(thread);
    lua_xmove(thread, L, 1);
    struct Restore {
        lua_State* L;
        int top;
        ~Restore() { lua_settop(L, top); }
    } restore{L, top};
    // Another loader of this process may have run the same name meanwhile.
    if (runtime_.FindAssembly(assemblyName_))
        throw Error(where + "an assembly of that name is already loaded");
    return lua::RegisterClasses(state, assemblyName_, lua_gettop(L));
}

}  // namespace bs
