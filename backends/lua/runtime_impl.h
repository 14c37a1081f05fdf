#pragma once
// The state behind HotUpdateRuntime (opaque in platform/hot_update.h): the Lua state, the registered API, the loaded
// assemblies with their class tables, and the metadata images taken.
#include <lua.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backends/lua/lua_state.h"
#include "platform/hot_update.h"
#include "platform/script_api.h"

namespace bs {

class HotUpdateRuntimeState {
public:
    explicit HotUpdateRuntimeState(std::vector<std::string> aheadOfTime);

    struct LoadedAssembly {
        std::shared_ptr<Assembly> info;
        int classesRef;  // registry ref of the name -> class table
    };
    // Lua needs no generic instantiation metadata, so an image's payload is not kept:
    // holding every image of a boot would double what the boot holds at its peak.
    struct MetadataRecord {
        int mode;
        std::size_t payloadBytes;
    };

    lua_State* L() const { return state->L; }

    // Pushes the class and returns true, or pushes nothing and explains in `error`.
    // An empty assemblyName searches every loaded assembly; a class defined by more
    // than one of them is then ambiguous.
    bool PushClass(const std::string& assemblyName, const std::string& className, std::string& error) const;

    std::shared_ptr<lua::LuaState> state;
    ScriptApi api;
    int sharedGlobalsRef = LUA_NOREF;
    std::vector<LoadedAssembly> assemblies;
    std::set<std::string, std::less<>> aheadOfTime;
    std::map<std::string, MetadataRecord, std::less<>> metadata;
};

namespace lua {
// Builds the table every assembly environment falls back to: the safe part of the
// standard library, print, and the API modules looked up on use.
int CreateSharedGlobals(lua_State* L, HotUpdateRuntimeState& runtime);

// The state of a runtime, for the script components of this backend.
HotUpdateRuntimeState& StateOf(HotUpdateRuntime& runtime);
void RegisterLogModule(ScriptApi& api);

// What an assembly's load and run share: the prefix of their errors, the bytecode's
// load (its function pushed, or raises), the chunk's environment of its own (given to
// the function on top of the stack) and the registration of the classes it returned
// (the table or nil at `returned`).
std::string Where(const std::string& assemblyName);
void LoadBytecode(lua_State* L, const std::string& assemblyName, const std::string& code);
void SetChunkEnvironment(HotUpdateRuntimeState& runtime, lua_State* L);
std::shared_ptr<Assembly> RegisterClasses(HotUpdateRuntimeState& runtime, const std::string& assemblyName,
                                          int returned);
}  // namespace lua

}  // namespace bs
