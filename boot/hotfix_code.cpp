#include "boot/hotfix_code.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "boot/code_ahead.h"
#include "boot/hot_update_file.h"
#include "fetch/cached_copy.h"
#include "fetch/release_index.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/hot_update.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/routine.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/trace.h"
#include "platform/worker.h"

namespace bs {

namespace {

constexpr const char* kMainAssemblyMark = "MainCode";

bool IsMain(const std::string& text) { return text.find(kMainAssemblyMark) != std::string::npos; }

std::string VersionKey(const std::string& name) { return AssemblyVersionKey(name); }

void LoadAssemblyCSharp(BootContext& boot, const std::string& name);
std::optional<std::string> AssemblyTargetMD5(const BootContext& boot, const std::string& name,
                                             const std::string& fileName);
void DownloadAssemblyCSharp(BootContext& boot, const std::string& name, const std::string& fileName);
void LoadAssemblyImage(BootContext& boot, const std::string& name, const Bytes& bytes);
Routine CompileAndLoad(BootContext& boot, std::string name, Bytes image);
void RegisterAssembly(BootContext& boot, const std::string& name, std::shared_ptr<Assembly> assembly);
void NextAssemblyCSharp(BootContext& boot);
void FinishAssemblyCSharps(BootContext& boot, std::int32_t result);

}  // namespace

void LoadAssemblyCSharps(BootContext& boot, ResultCallback callback, std::string overrideHotfixDllName) {
    auto loaded = [&boot](const std::string& name) {
        auto it = boot.hotUpdateAss.find(name);
        return it != boot.hotUpdateAss.end() && it->second;
    };
    boot.loadAssemblyCSharpFiles = {};
    if (overrideHotfixDllName.empty()) {
        if (boot.hotUpdateData.hotfixDlls) {
            for (const std::string& name : *boot.hotUpdateData.hotfixDlls) {
                if (loaded(name)) continue;
                if (std::find(boot.loadAssemblyCSharpFiles.begin(), boot.loadAssemblyCSharpFiles.end(), name) !=
                    boot.loadAssemblyCSharpFiles.end())
                    continue;
                boot.loadAssemblyCSharpFiles.push_back(name);
            }
        }
    } else {
        if (loaded(overrideHotfixDllName)) {
            boot.loadAssemblyCSharpCallBack = nullptr;
            if (callback) callback(0);
            return;
        }
        boot.loadAssemblyCSharpFiles.push_back(overrideHotfixDllName);
    }
    if (boot.loadAssemblyCSharpFiles.empty()) {
        boot.loadAssemblyCSharpCallBack = nullptr;
        if (callback) callback(0);
        return;
    }
    boot.loadAssemblyCSharpCallBack = std::move(callback);
    const std::string first = boot.loadAssemblyCSharpFiles.front();
    LoadAssemblyCSharp(boot, first);
}

namespace {

// What decides where an assembly comes from, read from the store and the configuration
// now: the loading itself and what is asked ahead of it.
struct AssemblyPlan {
    std::string digest;
    std::string stored;
    std::optional<std::string> v;
    std::string version;
    bool cache = false;
    std::string fileName;
    bool shipped = false;
};

AssemblyPlan PlanAssembly(const BootContext& boot, const std::string& name) {
    AssemblyPlan plan;
    plan.digest = ManifestDigest(boot.md5, name + ".bytes").value_or("");
    plan.stored = Service<SettingsStore>().GetString(VersionKey(name));
    // The main assembly may be versioned apart from the rest.
    plan.v = IsMain(name) && !TextOrEmpty(boot.hotUpdateData.mainversion).empty() ? boot.hotUpdateData.mainversion
                                                                                 : boot.hotUpdateData.version;
    plan.version = TextOrEmpty(plan.v);
    plan.cache = CacheTrusted(plan.v, plan.stored);
    plan.fileName = VersionedFileName(plan.version, name, plan.digest);
    plan.shipped = SameText(plan.v, Application::Version());
    return plan;
}

void LoadAssemblyCSharp(BootContext& boot, const std::string& name) {
    const std::string prefabket_all = VersionKey(name);
    ReportProgress(BootStage::Code);
    SettingsStore& settings = Service<SettingsStore>();
    const AssemblyPlan plan = PlanAssembly(boot, name);
    const std::string& digest = plan.digest;
    const std::string& stored = plan.stored;
    const std::string& version = plan.version;
    const bool cache = plan.cache;
    Log::Info("Name:" + name + " Version:" + version + ". application version:" + Application::Version() +
              " .assemblyName:" + name + " .prefabket_all:" + prefabket_all + " .cache:" + TrueFalse(cache) +
              " .md5:" + digest);

    const std::string& fileName = plan.fileName;
    // The name comes from the configuration and the manifest; checking it once here
    // covers the package, the data folder and the address alike.
    std::string dataPath;
    try {
        dataPath = ContentLayout::DataFile(fileName);
    } catch (const std::exception& e) {
        Log::Error(e.what());
        FinishAssemblyCSharps(boot, 1);
        return;
    }
    auto load = [&boot, name](const std::string&, const std::string&, const Bytes& bytes) {
        LoadAssemblyImage(boot, name, bytes);
    };
    auto failure = [&boot](const Bytes*) { FinishAssemblyCSharps(boot, 1); };

    const bool shipped = plan.shipped;
    if (stored.empty() && shipped) {
        // The general version, also for the main assembly: that is what the package ships.
        settings.SetString(prefabket_all, TextOrEmpty(boot.hotUpdateData.version));
        Log::Info("LoadStreamingAssetsPath Success AssemblyVersionName:" + prefabket_all +
                  "   assemblyVersion:" + stored);
    }
    if (shipped) {
        const std::string path = ContentLayout::PackageFile(fileName);
        Log::Info("缓存streamingAssetsPath中加载assembly：" + path);
        boot.Start(boot.fetches.LoadStreamingAssetsPathWWW(name, path, load, failure));
        return;
    }
    if (ReadsCachedCopy(cache, Files::DirectoryExists(Application::DataFolder()), Files::FileExists(dataPath))) {
        Log::Info("缓存persistentDataPath中加载assembly：" + dataPath);
        boot.Start(boot.fetches.ReadCachedCopy(
            dataPath, HotUpdateEntry(fileName), AssemblyTargetMD5(boot, name, fileName),
            [&boot, name](const Bytes& bytes) { LoadAssemblyImage(boot, name, bytes); },
            [&boot, name, fileName, dataPath](const std::string& why) {
                Log::Warning("LoadAssemblyCSharp cached copy rejected:" + dataPath + "  " + why);
                DownloadAssemblyCSharp(boot, name, fileName);
            }));
        return;
    }
    DownloadAssemblyCSharp(boot, name, fileName);
}

std::optional<std::string> AssemblyTargetMD5(const BootContext& boot, const std::string& name,
                                             const std::string& fileName) {
    if (IsMain(fileName) && !TextOrEmpty(boot.hotUpdateData.mainversionmd5).empty())
        return boot.hotUpdateData.mainversionmd5;
    return ManifestDigest(boot.md5, name + ".bytes");
}

void DownloadAssemblyCSharp(BootContext& boot, const std::string& name, const std::string& fileName) {
    Log::Info("加载assembly:" + fileName);
    boot.Start(boot.fetches.DownloadChecked(
        HotUpdateEntry(fileName), name + ".bytes", fileName, boot.layout.HotUpdateAddress(fileName),
        [&boot, name](const std::string&, const std::string& flieName, const Bytes& bytes) {
            const auto target = AssemblyTargetMD5(boot, name, flieName);
            // Tested as delivered: unpacked, still wrapped.
            const std::string computed = boot.fetches.CalculateMD5(bytes);
            if (!target || computed != *target) {
                // The downloaded file stays in the data folder; the version key is
                // unchanged, so the next start does not trust it.
                Log::Error("LoadAssemblyCSharp Error Name:" + flieName + "  MD5: " + computed + " TargetMD5: " +
                           target.value_or("") + " url: " + boot.layout.HotUpdateAddressInLog(flieName));
                FinishAssemblyCSharps(boot, 1);
                return;
            }
            SettingsStore& settings = Service<SettingsStore>();
            const std::string key = VersionKey(name);
            settings.SetString(key, IsMain(flieName) && !TextOrEmpty(boot.hotUpdateData.mainversion).empty()
                                        ? *boot.hotUpdateData.mainversion
                                        : TextOrEmpty(boot.hotUpdateData.version));
            Log::Info("LoadAssemblyCSharp Success AssemblyVersionName:" + key +
                      "   assemblyVersion:" + settings.GetString(key));
            LoadAssemblyImage(boot, name, bytes);
        },
        [&boot](const Bytes*) { FinishAssemblyCSharps(boot, 1); }, true, AssemblyTargetMD5(boot, name, fileName)));
}

void LoadAssemblyImage(BootContext& boot, const std::string& name, const Bytes& bytes) {
    const std::optional<ByteView> image = AssemblyImage(bytes, boot.hotUpdateData.isEncode);
    if (!image) {
        Log::Error("LoadAssemblyCSharp Error Name:" + name + " encoded file of " + std::to_string(bytes.size()) +
                   " bytes is shorter than its " + std::to_string(kEncodedHead + kEncodedTail) +
                   " bytes of wrapping");
        FinishAssemblyCSharps(boot, 1);
        return;
    }
    try {
        HotUpdateRuntime& runtime = Service<HotUpdateRuntime>();
        // A loader created again in the same process starts with an empty registry,
        // but the runtime still holds what the earlier one loaded and cannot load a
        // name twice: the loaded assembly is the one in use.
        if (std::shared_ptr<Assembly> assembly = runtime.FindAssembly(name)) {
            Log::Info("LoadAssemblyCSharp " + name + " already loaded by the runtime");
            RegisterAssembly(boot, name, std::move(assembly));
            return;
        }
    } catch (const std::exception& e) {
        Log::Error(e.what());
        FinishAssemblyCSharps(boot, 1);
        return;
    }
    // The image is copied for the worker: the fetch's bytes are gone once this returns.
    boot.Start(CompileAndLoad(boot, name, Bytes(image->begin(), image->end())));
}

// The main thread's share of an assembly's top level in one frame: with the loading
// screen's own work the frame stays well inside two frames at 60 a second.
constexpr auto kRunSlice = std::chrono::milliseconds(8);
// A bytecode load shorter than this leaves room in its frame for the first slice: the
// frame stays under two frames at 60 a second. After a longer one a frame is drawn first.
constexpr auto kLoadThenSlice = std::chrono::milliseconds(16);
// A chunk loaded ahead costs its turn no load: its first slice may take more of the
// frame, less what the main thread did since the last drawing. Even run inside a
// frame's own step, before its drawing, it keeps that frame under two at 60 a second.
constexpr auto kFirstSliceLoadedAhead = std::chrono::milliseconds(14);
// Compiled chunks this large take milliseconds to load (a few a megabyte).
constexpr std::size_t kLargeChunkBytes = std::size_t{1} << 20;

// The main thread's work since the last frame was drawn.
std::chrono::steady_clock::duration WorkedSinceDrawn() {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(Time::SecondsAtWork()));
}

std::chrono::steady_clock::duration FirstSlice(bool loadedAhead) {
    if (!loadedAhead) return kRunSlice;
    return std::max<std::chrono::steady_clock::duration>(kRunSlice, kFirstSliceLoadedAhead - WorkedSinceDrawn());
}

Routine CompileAndLoad(BootContext& boot, std::string name, Bytes image) {
    std::optional<CompiledChunk> compiled;
    std::exception_ptr compileError;
    std::unique_ptr<AssemblyRun> loadedAhead;
    // Compiled ahead from exactly the bytes this stage has verified: that compile is the
    // one this would make, and its error the one this would raise; loaded ahead too, it
    // is the load this would make. Any other bytes (the copy was replaced, failed its
    // check and was downloaded) are compiled now, and what was loaded is let go unrun.
    if (std::shared_ptr<CompiledAhead> ahead = TakeCompiledAhead(boot, name)) {
        co_await ConditionAwaiter(ahead->imageKnown);
        std::unique_ptr<AssemblyRun> loaded = TakeLoadedAhead(boot, *ahead);
        if (ahead->CompiledFrom(name, image)) {
            co_await ConditionAwaiter(ahead->compiled);
            if (loaded)
                loadedAhead = std::move(loaded);
            else if (ahead->chunk) {
                compiled = std::move(ahead->chunk);
                ahead->chunk.reset();
            } else
                compileError = ahead->error;
            // Not compiled here: neither copy of the image is needed while the chunk loads.
            Bytes().swap(image);
            Bytes().swap(ahead->image);
        }
    }
    if (!loadedAhead && !compiled && !compileError) {
        // Parsing megabytes of code takes frames; a worker does it, in a state of its own,
        // and the main thread runs the result. The job is abandoned if the routine is stopped.
        auto job = RunOnWorker([name, image = std::move(image)] {
            trace::Span span("code", "compile " + name);
            return HotUpdateRuntime::Compile(name, image);
        });
        co_await job.Wait();
        try {
            compiled.emplace(job.TakeResult());
        } catch (...) {
            compileError = std::current_exception();
        }
    }
    std::shared_ptr<Assembly> assembly;
    std::optional<std::string> failure;
    try {
        if (compileError) std::rethrow_exception(compileError);
        std::unique_ptr<AssemblyRun> run;
        const bool tookLoadedAhead = loadedAhead != nullptr;
        // A large load waits for the next drawing when this frame already holds one made
        // ahead, or much else: a frame never holds two, nor one on top of a long stretch.
        // Made at any other moment of the frame, it leaves its first slice to the next
        // drawing: the load and a slice together could hold the frame past two.
        const bool largeLoad = !loadedAhead && compiled && compiled->Size() >= kLargeChunkBytes;
        bool justDrawn = false;
        if (largeLoad && (LoadedAheadLately(boot) || WorkedSinceDrawn() >= kRunSlice)) {
            co_await EndOfFrame();
            justDrawn = true;
        }
        const auto loadStarted = std::chrono::steady_clock::now();
        if (loadedAhead) {
            HotUpdateRuntime& runtime = Service<HotUpdateRuntime>();
            assembly = runtime.FindAssembly(name);
            if (assembly)
                Log::Info("LoadAssemblyCSharp " + name + " already loaded by the runtime");
            else
                run = std::move(loadedAhead);
            loadedAhead.reset();
        } else {
            const CompiledChunk chunk = std::move(*compiled);
            compiled.reset();
            trace::Span span("code", "load " + name);
            HotUpdateRuntime& runtime = Service<HotUpdateRuntime>();
            // Another loader in this process may have loaded the name while this compiled.
            assembly = runtime.FindAssembly(name);
            if (assembly)
                Log::Info("LoadAssemblyCSharp " + name + " already loaded by the runtime");
            else
                run = runtime.StartAssembly(chunk);
        }
        // Loading the bytecode of a large assembly took this frame (or the wait before
        // one, which the next frame then pays for); its top level runs for tens of
        // milliseconds more: a slice a frame, each just after a drawing, so it delays
        // none. When the load left room for a slice (a small one, or one just after a
        // drawing), the first one runs at once, and most small assemblies finish in it;
        // otherwise a frame is drawn with nothing of it first. Stopping the routine
        // drops the run, and nothing is registered.
        if (run && ((largeLoad && !justDrawn) || std::chrono::steady_clock::now() - loadStarted >= kLoadThenSlice))
            co_await EndOfFrame();
        for (auto slice = FirstSlice(tookLoadedAhead); run; slice = kRunSlice) {
            {
                trace::Span span("code", "run " + name);
                assembly = run->Continue(slice);
            }
            if (assembly) break;
            co_await EndOfFrame();
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        Log::Error(*failure);
        FinishAssemblyCSharps(boot, 1);
        co_return;
    }
    RegisterAssembly(boot, name, std::move(assembly));
}

void RegisterAssembly(BootContext& boot, const std::string& name, std::shared_ptr<Assembly> assembly) {
    if (!boot.hotUpdateAss.contains(name)) boot.hotUpdateAss.emplace(name, std::move(assembly));
    Log::Info("LoadAssemblyCSharp Finish");
    if (auto it = std::find(boot.loadAssemblyCSharpFiles.begin(), boot.loadAssemblyCSharpFiles.end(), name);
        it != boot.loadAssemblyCSharpFiles.end())
        boot.loadAssemblyCSharpFiles.erase(it);
    NextAssemblyCSharp(boot);
}

void NextAssemblyCSharp(BootContext& boot) {
    if (boot.loadAssemblyCSharpFiles.empty()) {
        FinishAssemblyCSharps(boot, 0);
        return;
    }
    const std::string next = boot.loadAssemblyCSharpFiles.front();
    LoadAssemblyCSharp(boot, next);
}

void FinishAssemblyCSharps(BootContext& boot, std::int32_t result) {
    // The request is over: what is left compiled ahead would not be taken.
    DropCompiledAhead(boot);
    // A copy: the callback may start another request, which replaces the stored one.
    ResultCallback callback = boot.loadAssemblyCSharpCallBack;
    if (callback) callback(result);
}

}  // namespace

std::string AssemblyVersionKey(const std::string& name) { return "assemblyversion" + name + ".bytes"; }

void CompileLikelyCodeAhead(BootContext& boot) {
    if (!boot.hotUpdateData.hotfixDlls) return;
    std::vector<LikelyCopy> copies;
    for (const std::string& name : *boot.hotUpdateData.hotfixDlls) {
        if (auto it = boot.hotUpdateAss.find(name); it != boot.hotUpdateAss.end() && it->second) continue;
        const AssemblyPlan plan = PlanAssembly(boot, name);
        // The digest, the last part of the name, comes with the manifest.
        if (!plan.shipped && plan.cache) copies.push_back({name, plan.version + "_" + name + "_"});
    }
    CompileLikelyCopiesAhead(boot, std::move(copies));
}

void AskCodeAhead(BootContext& boot) {
    if (!boot.hotUpdateData.hotfixDlls) return;
    for (const std::string& name : *boot.hotUpdateData.hotfixDlls) {
        if (auto it = boot.hotUpdateAss.find(name); it != boot.hotUpdateAss.end() && it->second) continue;
        const AssemblyPlan plan = PlanAssembly(boot, name);
        if (plan.shipped) continue;
        std::string dataPath;
        try {
            dataPath = ContentLayout::DataFile(plan.fileName);
        } catch (const std::exception&) {
            continue;
        }
        if (ReadsCachedCopy(plan.cache, Files::DirectoryExists(Application::DataFolder()), Files::FileExists(dataPath))) {
            // The stage will read this copy: it is read and compiled now, silently.
            CompileAhead(boot, name, dataPath, HotUpdateEntry(plan.fileName));
            continue;
        }
        // Compiled on a worker as soon as it came whole: the stage takes the compile
        // only for exactly the bytes it verified at the assembly's turn.
        if (const std::shared_ptr<StreamedFile> body = boot.fetches.AskFileAhead(
                HotUpdateEntry(plan.fileName), plan.fileName, boot.layout.HotUpdateAddress(plan.fileName), true,
                AssemblyTargetMD5(boot, name, plan.fileName)))
            body->WhenWhole(CompileDownloadAhead(boot, name, dataPath));
    }
}

}  // namespace bs
