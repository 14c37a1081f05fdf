#include <algorithm>
#include <cstdint>

#include "backends/lua/metadata_image.h"
#include "backends/lua/runtime_impl.h"
#include "backends/lua/script_component.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/template.h"

namespace bs {

namespace lua {
std::string Where(const std::string& assemblyName) { return "LoadAssembly " + assemblyName + ": "; }
}  // namespace lua
using lua::Where;

namespace {

// Restores the stack top on every way out of a C++ scope.
class StackGuard {
public:
    explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~StackGuard() { lua_settop(L_, top_); }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

private:
    lua_State* L_;
    int top_;
};

constexpr const char* kPrecompiledRefused =
    "the assembly is a precompiled (binary) Lua chunk, which is never loaded; publish the Lua source text "
    "instead of compiler output";

}  // namespace

bool Assembly::Defines(std::string_view className) const {
    return std::binary_search(classNames_.begin(), classNames_.end(), className);
}

HotUpdateRuntimeState::HotUpdateRuntimeState(std::vector<std::string> aheadOfTimeNames)
    : state(std::make_shared<lua::LuaState>()), aheadOfTime(aheadOfTimeNames.begin(), aheadOfTimeNames.end()) {
    sharedGlobalsRef = lua::CreateSharedGlobals(L(), *this);
    lua::RegisterLogModule(api);
}

bool HotUpdateRuntimeState::PushClass(const std::string& assemblyName, const std::string& className,
                                       std::string& error) const {
    const LoadedAssembly* owner = nullptr;
    for (auto& assembly : assemblies) {
        if (!assemblyName.empty() && assembly.info->Name() != assemblyName) continue;
        if (!assembly.info->Defines(className)) continue;
        if (owner) {
            error = "class '" + className + "' is defined by both " + owner->info->Name() + " and " +
                    assembly.info->Name() + "; name the assembly";
            return false;
        }
        owner = &assembly;
    }
    if (!owner) {
        error = assemblyName.empty() ? "no loaded assembly defines class '" + className + "'"
                                     : "class '" + className + "' is not defined by a loaded assembly '" +
                                           assemblyName + "'";
        return false;
    }
    lua_rawgeti(L(), LUA_REGISTRYINDEX, owner->classesRef);
    lua_pushlstring(L(), className.data(), className.size());
    lua_rawget(L(), -2);
    lua_remove(L(), -2);
    return true;
}

std::vector<std::string> HotUpdateRuntime::DefaultAheadOfTimeAssemblies() {
    return {"mscorlib.dll", "System.dll", "System.Core.dll", std::string(kAndroidJniModuleAssembly)};
}

HotUpdateRuntime::HotUpdateRuntime(std::vector<std::string> aheadOfTimeAssemblies)
    : state_(std::make_unique<HotUpdateRuntimeState>(std::move(aheadOfTimeAssemblies))) {
    ComponentRegistry::Register<ScriptComponent>("ScriptComponent");
}

HotUpdateRuntime::~HotUpdateRuntime() = default;

HotUpdateRuntimeState& StateOf(HotUpdateRuntime& runtime) { return *runtime.state_; }

ScriptApi& HotUpdateRuntime::Api() { return state_->api; }

std::int64_t HotUpdateRuntime::HeapBytes() const {
    return static_cast<std::int64_t>(lua_gc(state_->L(), LUA_GCCOUNT)) * 1024 + lua_gc(state_->L(), LUA_GCCOUNTB);
}

void HotUpdateRuntime::CollectGarbage() { lua_gc(state_->L(), LUA_GCCOLLECT); }

namespace {


// Parses the source text into a function on top of the stack, or raises with the
// script's message. Text only: see kPrecompiledRefused.
void LoadSourceText(lua_State* L, const std::string& assemblyName, ByteView bytes) {
    // The bytes come from the package, the data folder or the content server. Lua does
    // not verify precompiled chunks, and a crafted one reaches past the sandbox into
    // native memory, so only source text is taken from outside.
    if (!bytes.empty() && bytes[0] == static_cast<std::uint8_t>(LUA_SIGNATURE[0]))
        throw Error(Where(assemblyName) + kPrecompiledRefused);
    const std::string chunkName = "@" + assemblyName;
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(), chunkName.c_str(), "t") !=
        LUA_OK)
        throw Error(Where(assemblyName) + lua::Describe(L, -1));
}

// A Lua state for one compile, closed on every way out.
class CompileState {
public:
    CompileState() : L_(luaL_newstate()) {
        if (!L_) throw Error("LoadAssembly: no memory for a Lua state to compile in");
    }
    ~CompileState() { lua_close(L_); }
    CompileState(const CompileState&) = delete;
    CompileState& operator=(const CompileState&) = delete;
    lua_State* L() const { return L_; }

private:
    lua_State* L_;
};

// A loaded chunk's functions, constants and debug information take about 2.7 times its
// bytecode (measured on generated code of many small functions).
constexpr std::size_t kLoadedBytesPerCompiledByte = 3;

// lua_dump's writer; Lua's C frames must not be unwound by a C++ exception, so a
// failure to grow the text stops the dump instead.
int AppendDump(lua_State*, const void* piece, std::size_t size, void* out) {
    try {
        static_cast<std::string*>(out)->append(static_cast<const char*>(piece), size);
        return 0;
    } catch (...) {
        return 1;
    }
}

}  // namespace

CompiledChunk HotUpdateRuntime::Compile(const std::string& assemblyName, ByteView source) {
    if (assemblyName.empty()) throw Error("LoadAssembly: the assembly has no name");
    std::string code;
    {
        CompileState state;
        LoadSourceText(state.L(), assemblyName, source);
        // Debug information is kept: a script error names the assembly and the line as it
        // does for a chunk run from its text.
        if (lua_dump(state.L(), AppendDump, &code, 0) != 0)
            throw Error(Where(assemblyName) + "the compiled chunk could not be kept (out of memory)");
    }
    // The compile held several times the chunk: that goes back before the main thread
    // loads the chunk, and the pages the load will fill are faulted in here instead.
    lua::ReturnFreedMemory();
    lua::PrepareScriptsForLoad(kLoadedBytesPerCompiledByte * code.size());
    return CompiledChunk(assemblyName, std::move(code));
}

std::shared_ptr<Assembly> HotUpdateRuntime::LoadAssembly(const std::string& assemblyName, ByteView bytes) {
    if (assemblyName.empty()) throw Error("LoadAssembly: the assembly has no name");
    if (FindAssembly(assemblyName)) throw Error(Where(assemblyName) + "an assembly of that name is already loaded");
    lua_State* L = state_->L();
    StackGuard guard(L);
    LoadSourceText(L, assemblyName, bytes);
    return RunChunk(assemblyName);
}

namespace lua {

void LoadBytecode(lua_State* L, const std::string& assemblyName, const std::string& code) {
    // The one place bytecode is loaded: Compile made it from text, in this process.
    if (luaL_loadbufferx(L, code.data(), code.size(), ("@" + assemblyName).c_str(), "b") != LUA_OK) {
        std::string message = Where(assemblyName) + Describe(L, -1);
        lua_pop(L, 1);
        throw Error(message);
    }
}

}  // namespace lua

std::shared_ptr<Assembly> HotUpdateRuntime::LoadAssembly(const CompiledChunk& chunk) {
    const std::string& assemblyName = chunk.AssemblyName();
    if (FindAssembly(assemblyName)) throw Error(Where(assemblyName) + "an assembly of that name is already loaded");
    lua_State* L = state_->L();
    StackGuard guard(L);
    lua::LoadBytecode(L, assemblyName, chunk.code_);
    return RunChunk(assemblyName);
}

namespace lua {

void SetChunkEnvironment(HotUpdateRuntimeState& runtime, lua_State* L) {
    // The chunk's globals go to a table of its own; reads fall back to the shared ones.
    lua_newtable(L);
    lua_createtable(L, 0, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, runtime.sharedGlobalsRef);
    lua_setfield(L, -2, "__index");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    // A main chunk's first upvalue is its environment.
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
}

std::shared_ptr<Assembly> RegisterClasses(HotUpdateRuntimeState& runtime, const std::string& assemblyName,
                                          int returned) {
    const std::string where = Where(assemblyName);
    lua_State* L = runtime.L();
    lua_newtable(L);
    const int classes = lua_gettop(L);
    std::vector<std::string> names;
    if (!lua_isnil(L, returned)) {
        if (!lua_istable(L, returned))
            throw Error(where + "the chunk must return a table of classes (or nothing), not a " +
                        luaL_typename(L, returned));
        lua_pushnil(L);
        while (lua_next(L, returned)) {
            if (lua_type(L, -2) != LUA_TSTRING)
                throw Error(where + "class names must be texts, found a " + luaL_typename(L, -2) + " key");
            std::string name = lua_tostring(L, -2);
            if (!lua_istable(L, -1))
                throw Error(where + "class '" + name + "' must be a table, not a " + luaL_typename(L, -1));
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, classes);
            names.push_back(std::move(name));
            lua_pop(L, 1);
        }
    }
    // A second pass, so that no class table is changed while the returned table (which
    // may be one of them) is being walked.
    for (auto& name : names) {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawget(L, classes);
        // Instances use the class as their metatable, so the class looks up its own methods.
        lua_pushliteral(L, "__index");
        if (lua_rawget(L, -2) == LUA_TNIL) {
            lua_pushliteral(L, "__index");
            lua_pushvalue(L, -3);
            lua_rawset(L, -4);
        }
        lua_pop(L, 1);
        lua_pushliteral(L, "__name");
        if (lua_rawget(L, -2) == LUA_TNIL) {
            lua_pushliteral(L, "__name");
            lua_pushlstring(L, name.data(), name.size());
            lua_rawset(L, -4);
        }
        lua_pop(L, 2);
    }
    std::sort(names.begin(), names.end());
    lua_pushvalue(L, classes);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    auto assembly = std::make_shared<Assembly>(assemblyName, std::move(names));
    runtime.assemblies.push_back({assembly, ref});
    return assembly;
}

}  // namespace lua

std::shared_ptr<Assembly> HotUpdateRuntime::RunChunk(const std::string& assemblyName) {
    lua_State* L = state_->L();
    lua::SetChunkEnvironment(*state_, L);
    if (auto failure = lua::ProtectedCall(L, 0, 1)) throw Error(Where(assemblyName) + failure->message);
    return lua::RegisterClasses(*state_, assemblyName, lua_gettop(L));
}

std::shared_ptr<Assembly> HotUpdateRuntime::FindAssembly(std::string_view assemblyName) const {
    for (auto& assembly : state_->assemblies)
        if (assembly.info->Name() == assemblyName) return assembly.info;
    return nullptr;
}

std::vector<std::shared_ptr<Assembly>> HotUpdateRuntime::Assemblies() const {
    std::vector<std::shared_ptr<Assembly>> out;
    for (auto& assembly : state_->assemblies) out.push_back(assembly.info);
    return out;
}

int HotUpdateRuntime::SupplementMetadata(ByteView image, int mode) {
    if (mode != kMetadataModeConsistent && mode != kMetadataModeSuperSet) {
        Log::Warning("SupplementMetadata: unknown mode " + std::to_string(mode));
        return kMetadataBadMode;
    }
    std::string problem;
    auto parsed = lua::ParseMetadataImage(image, problem);
    if (!parsed) {
        Log::Warning("SupplementMetadata: " + problem);
        return kMetadataBadImage;
    }
    if (!state_->aheadOfTime.contains(parsed->assemblyName)) {
        Log::Warning("SupplementMetadata: " + parsed->assemblyName +
                     " is not an ahead-of-time assembly of this application");
        return kMetadataUnknownAssembly;
    }
    if (state_->metadata.contains(parsed->assemblyName)) {
        Log::Warning("SupplementMetadata: the metadata of " + parsed->assemblyName + " was already supplemented");
        return kMetadataAlreadyLoaded;
    }
    state_->metadata[parsed->assemblyName] = {mode, parsed->payload.size()};
    return kMetadataOk;
}

bool HotUpdateRuntime::HasMetadata(std::string_view assemblyName) const {
    return state_->metadata.find(assemblyName) != state_->metadata.end();
}

std::string_view HotUpdateRuntime::ResultCodeName(int code) {
    switch (code) {
        case kMetadataOk: return "OK";
        case kMetadataBadImage: return "BAD_IMAGE";
        case kMetadataUnknownAssembly: return "UNKNOWN_ASSEMBLY";
        case kMetadataAlreadyLoaded: return "ALREADY_LOADED";
        case kMetadataBadMode: return "BAD_MODE";
        default: return "UNKNOWN";
    }
}

std::string_view HotUpdateRuntime::ModeName(int mode) {
    switch (mode) {
        case kMetadataModeConsistent: return "Consistent";
        case kMetadataModeSuperSet: return "SuperSet";
        default: return "Unknown";
    }
}

}  // namespace bs
