// Link-time: defined once, in backends/lua/ (hot_update_runtime.cpp, metadata_image.cpp).
#pragma once
// The hot-update runtime: it loads the game's code assemblies from bytes and takes the
// metadata images of the assemblies the application was built with ahead of time.
// The player and the tests install one as a service:
//
//   ProvideService<HotUpdateRuntime>(std::make_shared<HotUpdateRuntime>());
//   auto assembly = Service<HotUpdateRuntime>().LoadAssembly("MainCode.dll", bytes);
//   // or compiled on a worker, run on the main thread:
//   CompiledChunk chunk = HotUpdateRuntime::Compile("MainCode.dll", bytes);
//   auto assembly = Service<HotUpdateRuntime>().LoadAssembly(chunk);
//   // or run a slice a frame, so a large top level never holds up one frame:
//   auto run = Service<HotUpdateRuntime>().StartAssembly(chunk);
//   while (!(assembly = run->Continue(std::chrono::milliseconds(8)))) co_await NextFrame();
//   int code = Service<HotUpdateRuntime>().SupplementMetadata(image, kMetadataModeSuperSet);
//
// Constructing a runtime also registers the "ScriptComponent" kind with templates.
// docs/hot_update.md describes the assembly format, the metadata image format and the
// script interface.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/script_api.h"

namespace bs {

// The engine's Android JNI module, an ahead-of-time assembly whose metadata image the
// package always ships.
inline constexpr std::string_view kAndroidJniModuleAssembly = "VelmAndroidJni.dll";

// Modes of SupplementMetadata. Consistent: the image is exactly the assembly the
// application was built from. SuperSet: the image may hold more than that assembly.
inline constexpr int kMetadataModeConsistent = 0;
inline constexpr int kMetadataModeSuperSet = 1;

// Result codes of SupplementMetadata.
inline constexpr int kMetadataOk = 0;
inline constexpr int kMetadataBadImage = 1;
inline constexpr int kMetadataUnknownAssembly = 2;
inline constexpr int kMetadataAlreadyLoaded = 3;
inline constexpr int kMetadataBadMode = 4;

class HotUpdateRuntimeState;

// A loaded code assembly: its name and the classes it defines.
class Assembly {
public:
    Assembly(std::string name, std::vector<std::string> classNames)
        : name_(std::move(name)), classNames_(std::move(classNames)) {}

    const std::string& Name() const { return name_; }
    // Sorted.
    const std::vector<std::string>& ClassNames() const { return classNames_; }
    bool Defines(std::string_view className) const;

private:
    std::string name_;
    std::vector<std::string> classNames_;
};

// An assembly's chunk compiled from Lua source text, ready for the main thread to run.
// Only HotUpdateRuntime::Compile makes one, and only from text, so the bytecode inside
// is always the runtime's own and never bytes that came from outside.
class CompiledChunk {
public:
    const std::string& AssemblyName() const { return assemblyName_; }
    // The compiled form's size in bytes.
    std::size_t Size() const { return code_.size(); }

private:
    friend class HotUpdateRuntime;
    CompiledChunk(std::string assemblyName, std::string code)
        : assemblyName_(std::move(assemblyName)), code_(std::move(code)) {}
    std::string assemblyName_;
    std::string code_;
};

class HotUpdateRuntime;

// A compiled chunk whose top level runs a slice at a time, on the main thread. The
// chunk pauses only between instructions of its own top level (never inside a call
// that C code made, nor inside a coroutine of its own), so what it computes is what one
// uninterrupted run computes; other scripts may run in between. Made by
// HotUpdateRuntime::StartAssembly; it must not outlive that runtime. Destroyed before
// the end, it registers nothing (what the top level did so far stays done).
class AssemblyRun {
public:
    ~AssemblyRun();
    AssemblyRun(const AssemblyRun&) = delete;
    AssemblyRun& operator=(const AssemblyRun&) = delete;

    // Runs the top level on for about `slice`; returns the assembly once the chunk has
    // returned and its classes are registered, nullptr while more is left to run.
    // Raises bs::Error with the text LoadAssembly gives for the same failure; nothing is
    // registered then, and the run is over.
    std::shared_ptr<Assembly> Continue(std::chrono::steady_clock::duration slice);
    const std::string& AssemblyName() const { return assemblyName_; }

private:
    friend class HotUpdateRuntime;
    AssemblyRun(HotUpdateRuntime& runtime, std::string assemblyName);
    HotUpdateRuntime& runtime_;
    std::string assemblyName_;
    int threadRef_;  // the script thread running the top level, held in the registry
    bool over_ = false;
};

class HotUpdateRuntime {
public:
    // The ahead-of-time assemblies of a default build: the core library and the
    // engine's Android JNI module.
    static std::vector<std::string> DefaultAheadOfTimeAssemblies();

    // aheadOfTimeAssemblies: the assemblies the application was built with, the only
    // ones SupplementMetadata accepts images for.
    explicit HotUpdateRuntime(std::vector<std::string> aheadOfTimeAssemblies = DefaultAheadOfTimeAssemblies());
    ~HotUpdateRuntime();
    HotUpdateRuntime(const HotUpdateRuntime&) = delete;
    HotUpdateRuntime& operator=(const HotUpdateRuntime&) = delete;

    // Runs the chunk (Lua source text) once in an environment of its own and registers
    // the classes it returns under the assembly's name. Raises bs::Error with the
    // script's message (chunk name and line) when the chunk does not load, raises while
    // running or returns something other than a table of classes, and when an assembly
    // of that name is already loaded; nothing is registered then. A precompiled
    // (binary) chunk is refused with an error: Lua does not verify one, so bytes from
    // outside could escape the sandbox through it.
    std::shared_ptr<Assembly> LoadAssembly(const std::string& assemblyName, ByteView bytes);
    // The parse of LoadAssembly, for any thread and without a runtime: compiles the
    // source text in a Lua state of its own, so a large assembly need not hold up the
    // main thread. Raises bs::Error with the very text LoadAssembly gives for a chunk
    // that does not compile or is precompiled.
    static CompiledChunk Compile(const std::string& assemblyName, ByteView source);
    // Runs a compiled chunk as LoadAssembly runs source text, with the same errors.
    std::shared_ptr<Assembly> LoadAssembly(const CompiledChunk& chunk);
    // Loads a compiled chunk, ready to run a slice at a time (AssemblyRun). Raises what
    // LoadAssembly raises before running (a name already loaded, a chunk that does not
    // load).
    std::unique_ptr<AssemblyRun> StartAssembly(const CompiledChunk& chunk);
    // nullptr when no assembly of that name is loaded.
    std::shared_ptr<Assembly> FindAssembly(std::string_view assemblyName) const;
    // In load order.
    std::vector<std::shared_ptr<Assembly>> Assemblies() const;

    // Supplements the metadata of an ahead-of-time assembly from its image. Returns
    // kMetadataOk, or the code of what is wrong (also written to the log as a warning);
    // never raises.
    int SupplementMetadata(ByteView image, int mode);
    bool HasMetadata(std::string_view assemblyName) const;
    // "OK", "BAD_IMAGE", "UNKNOWN_ASSEMBLY", "ALREADY_LOADED", "BAD_MODE", else "UNKNOWN".
    static std::string_view ResultCodeName(int code);
    // "Consistent", "SuperSet", else "Unknown".
    static std::string_view ModeName(int mode);

    // The script heap in bytes, and a full collection of it (done when it returns).
    std::int64_t HeapBytes() const;
    void CollectGarbage();

    // The operations C++ opens to scripts; the runtime registers "Log" itself.
    ScriptApi& Api();

private:
    // Runs the chunk the script runtime holds ready and registers its classes.
    std::shared_ptr<Assembly> RunChunk(const std::string& assemblyName);
    // The script runtime's own state: defined, and reached, only where the runtime is.
    friend HotUpdateRuntimeState& StateOf(HotUpdateRuntime& runtime);
    std::unique_ptr<HotUpdateRuntimeState> state_;
};

}  // namespace bs
