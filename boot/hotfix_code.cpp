// Code loading: the game's hot-fix assemblies, one after the other, each from the
// package, the data-folder cache or the content server as its version decides, with
// one result for the whole request (0 every assembly loaded, 1 one was not).
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "boot/cached_copy.h"
#include "boot/hot_update_file.h"
#include "boot/load_dll.h"
#include "fetch/release_index.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/hot_update.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace bs {

namespace {

// The encoded wrapping around an assembly image; its bytes are discarded unread.
constexpr std::size_t kEncodedHead = 33;
constexpr std::size_t kEncodedTail = 18;

constexpr const char* kMainAssemblyMark = "MainCode";

bool IsMain(const std::string& text) { return text.find(kMainAssemblyMark) != std::string::npos; }

std::string VersionKey(const std::string& name) { return "assemblyversion" + name + ".bytes"; }

}  // namespace

void LoadDll::LoadAssemblyCSharps(ResultCallback callback, std::string overrideHotfixDllName) {
    auto loaded = [this](const std::string& name) {
        auto it = _hotUpdateAss.find(name);
        return it != _hotUpdateAss.end() && it->second;
    };
    loadAssemblyCSharpFiles = {};
    if (overrideHotfixDllName.empty()) {
        if (hotUpdateData.hotfixDlls) {
            for (const std::string& name : *hotUpdateData.hotfixDlls) {
                if (loaded(name)) continue;
                if (std::find(loadAssemblyCSharpFiles.begin(), loadAssemblyCSharpFiles.end(), name) !=
                    loadAssemblyCSharpFiles.end())
                    continue;
                loadAssemblyCSharpFiles.push_back(name);
            }
        }
    } else {
        if (loaded(overrideHotfixDllName)) {
            loadAssemblyCSharpCallBack = nullptr;
            if (callback) callback(0);
            return;
        }
        loadAssemblyCSharpFiles.push_back(overrideHotfixDllName);
    }
    if (loadAssemblyCSharpFiles.empty()) {
        loadAssemblyCSharpCallBack = nullptr;
        if (callback) callback(0);
        return;
    }
    loadAssemblyCSharpCallBack = std::move(callback);
    const std::string first = loadAssemblyCSharpFiles.front();
    LoadAssemblyCSharp(first);
}

void LoadDll::LoadAssemblyCSharp(const std::string& name) {
    const std::string prefabket_all = VersionKey(name);
    const std::string digest = ManifestDigest(md5, name + ".bytes").value_or("");
    LoadingScreen().RefreshProgress(0.3f, "加载代码");
    SettingsStore& settings = Service<SettingsStore>();
    const std::string stored = settings.GetString(prefabket_all);
    // The main assembly may be versioned apart from the rest.
    const std::optional<std::string>& v =
        IsMain(name) && !TextOrEmpty(hotUpdateData.mainversion).empty() ? hotUpdateData.mainversion
                                                                          : hotUpdateData.version;
    const std::string version = TextOrEmpty(v);
    const bool cache = CacheTrusted(v, stored);
    Log::Info("Name:" + name + " Version:" + version + ". application version:" + Application::Version() +
              " .assemblyName:" + name + " .prefabket_all:" + prefabket_all + " .cache:" + TrueFalse(cache) +
              " .md5:" + digest);

    const std::string fileName = VersionedFileName(version, name, digest);
    // The name comes from the configuration and the manifest; checking it once here
    // covers the package, the data folder and the address alike.
    std::string dataPath;
    try {
        dataPath = Files::SafeJoin(Application::DataFolder(), fileName);
    } catch (const std::exception& e) {
        Log::Error(e.what());
        FinishAssemblyCSharps(1);
        return;
    }
    auto load = [this, name](const std::string&, const std::string&, const Bytes& bytes) {
        LoadAssemblyImage(name, bytes);
    };
    auto failure = [this](const Bytes*) { FinishAssemblyCSharps(1); };

    const bool shipped = SameText(v, Application::Version());
    if (stored.empty() && shipped) {
        // The general version, also for the main assembly: that is what the package ships.
        settings.SetString(prefabket_all, TextOrEmpty(hotUpdateData.version));
        Log::Info("LoadStreamingAssetsPath Success AssemblyVersionName:" + prefabket_all +
                  "   assemblyVersion:" + stored);
    }
    if (shipped) {
        const std::string path = Application::PackageFolder() + "/" + "Android" + "/" + fileName;
        Log::Info("缓存streamingAssetsPath中加载assembly：" + path);
        StartCoroutine(LoadStreamingAssetsPathWWW(name, path, load, failure));
        return;
    }
    if (ReadsCachedCopy(cache, Files::DirectoryExists(Application::DataFolder()), Files::FileExists(dataPath))) {
        Log::Info("缓存persistentDataPath中加载assembly：" + dataPath);
        StartCoroutine(ReadCachedCopy(
            dataPath, HotUpdateEntry(fileName), AssemblyTargetMD5(name, fileName),
            [this, name](const Bytes& bytes) { LoadAssemblyImage(name, bytes); },
            [this, name, fileName, dataPath](const std::string& why) {
                Log::Warning("LoadAssemblyCSharp cached copy rejected:" + dataPath + "  " + why);
                DownloadAssemblyCSharp(name, fileName);
            }));
        return;
    }
    DownloadAssemblyCSharp(name, fileName);
}

std::optional<std::string> LoadDll::AssemblyTargetMD5(const std::string& name, const std::string& fileName) const {
    if (IsMain(fileName) && !TextOrEmpty(hotUpdateData.mainversionmd5).empty()) return hotUpdateData.mainversionmd5;
    return ManifestDigest(md5, name + ".bytes");
}

void LoadDll::DownloadAssemblyCSharp(const std::string& name, const std::string& fileName) {
    Log::Info("加载assembly:" + fileName);
    StartCoroutine(DownloadChecked(
        HotUpdateEntry(fileName), name + ".bytes", fileName, CDN() + "HotUpdate/" + fileName,
        [this, name](const std::string&, const std::string& flieName, const Bytes& bytes) {
            const auto target = AssemblyTargetMD5(name, flieName);
            // Tested as delivered: unpacked, still wrapped.
            const std::string computed = CalculateMD5(bytes);
            if (!target || computed != *target) {
                // The downloaded file stays in the data folder; the version key is
                // unchanged, so the next start does not trust it.
                Log::Error("LoadAssemblyCSharp Error Name:" + flieName + "  MD5: " + computed + " TargetMD5: " +
                           target.value_or("") + " url: " + CDN() + "/HotUpdate/" + flieName);
                FinishAssemblyCSharps(1);
                return;
            }
            SettingsStore& settings = Service<SettingsStore>();
            const std::string key = VersionKey(name);
            settings.SetString(key, IsMain(flieName) && !TextOrEmpty(hotUpdateData.mainversion).empty()
                                        ? *hotUpdateData.mainversion
                                        : TextOrEmpty(hotUpdateData.version));
            Log::Info("LoadAssemblyCSharp Success AssemblyVersionName:" + key +
                      "   assemblyVersion:" + settings.GetString(key));
            LoadAssemblyImage(name, bytes);
        },
        [this](const Bytes*) { FinishAssemblyCSharps(1); }, true, AssemblyTargetMD5(name, fileName)));
}

void LoadDll::LoadAssemblyImage(const std::string& name, const Bytes& bytes) {
    ByteView image(bytes);
    if (hotUpdateData.isEncode) {
        if (bytes.size() < kEncodedHead + kEncodedTail) {
            Log::Error("LoadAssemblyCSharp Error Name:" + name + " encoded file of " + std::to_string(bytes.size()) +
                       " bytes is shorter than its " + std::to_string(kEncodedHead + kEncodedTail) +
                       " bytes of wrapping");
            FinishAssemblyCSharps(1);
            return;
        }
        image = image.subspan(kEncodedHead, bytes.size() - kEncodedHead - kEncodedTail);
    }
    std::shared_ptr<Assembly> assembly;
    try {
        HotUpdateRuntime& runtime = Service<HotUpdateRuntime>();
        // A loader created again in the same process starts with an empty registry,
        // but the runtime still holds what the earlier one loaded and cannot load a
        // name twice: the loaded assembly is the one in use.
        assembly = runtime.FindAssembly(name);
        if (assembly)
            Log::Info("LoadAssemblyCSharp " + name + " already loaded by the runtime");
        else
            assembly = runtime.LoadAssembly(name, image);
    } catch (const std::exception& e) {
        Log::Error(e.what());
        FinishAssemblyCSharps(1);
        return;
    }
    if (!_hotUpdateAss.contains(name)) _hotUpdateAss.emplace(name, std::move(assembly));
    Log::Info("LoadAssemblyCSharp Finish");
    if (auto it = std::find(loadAssemblyCSharpFiles.begin(), loadAssemblyCSharpFiles.end(), name);
        it != loadAssemblyCSharpFiles.end())
        loadAssemblyCSharpFiles.erase(it);
    NextAssemblyCSharp();
}

void LoadDll::NextAssemblyCSharp() {
    if (loadAssemblyCSharpFiles.empty()) {
        FinishAssemblyCSharps(0);
        return;
    }
    const std::string next = loadAssemblyCSharpFiles.front();
    LoadAssemblyCSharp(next);
}

void LoadDll::FinishAssemblyCSharps(std::int32_t result) {
    // A copy: the callback may start another request, which replaces the stored one.
    ResultCallback callback = loadAssemblyCSharpCallBack;
    if (callback) callback(result);
}

}  // namespace bs
