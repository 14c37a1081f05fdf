// The two metadata stages: the images of the ahead-of-time assemblies go to the
// hot-update runtime before any code assembly loads. The web stage takes the names of
// aotWebDlls from the package, the data-folder cache or the content server, as the
// versions decide; the package stage takes what always ships in the package.
//
// A stage starts every fetch in one pass, and the fetches complete in any order; the
// run's shared counter decides completion. Every entry counts exactly once (skipped or
// handed over; a failed entry never), so the completion check passes exactly once.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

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

enum class AotStage { Web, Package };

struct LoadDll::AotRun {
    AotStage stage = AotStage::Web;
    std::vector<std::string> aotMetaAssemblyFiles;
    std::int32_t index = 0;
    int mode = kMetadataModeSuperSet;
    StageCallback callback;
};

struct LoadDll::AotEntry {
    std::string aotDllName;
    // aotDllName + ".bytes": the key into md5 and into aotMetaAssemblyCacheFiles.
    std::string aotName;
    std::string fileName;
};

namespace {

constexpr const char* kAotVersionKey = "aotversion";

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

void LoadDll::LoadMetadataForAOTAssembliesFromWeb(StageCallback callback) {
    if (!hotUpdateData.aotWebDlls || hotUpdateData.aotWebDlls->empty()) {
        if (callback) callback();
        return;
    }
    const std::string stored = Service<SettingsStore>().GetString(kAotVersionKey);
    // An absent version never equals what the store holds, not even the empty text.
    const bool cache = CacheTrusted(hotUpdateData.version, stored);
    Log::Info("Version:" + TextOrEmpty(hotUpdateData.version) + ". application version:" + Application::Version() +
              " .AOTversion:" + stored + " .cache:" + TrueFalse(cache));
    LoadingScreen().RefreshProgress(0.15f, "加载Meta配置");

    auto run = std::make_shared<AotRun>();
    run->stage = AotStage::Web;
    run->aotMetaAssemblyFiles = *hotUpdateData.aotWebDlls;
    run->callback = std::move(callback);
    // The run's own copy: the last entry may complete the stage inside this loop, and
    // what runs after it may replace the configuration.
    const std::vector<std::string> names = run->aotMetaAssemblyFiles;
    for (const std::string& name : names) StartWebAotEntry(run, name, cache);
}

void LoadDll::StartWebAotEntry(const std::shared_ptr<AotRun>& run, const std::string& aotDllName, bool cache) {
    AotEntry entry;
    entry.aotDllName = aotDllName;
    entry.aotName = aotDllName + ".bytes";
    const std::string version = TextOrEmpty(hotUpdateData.version);
    entry.fileName = VersionedFileName(version, aotDllName, ManifestDigest(md5, entry.aotName).value_or(""));

    if (Contains(aotMetaAssemblyCacheFiles, entry.aotName)) {
        CountAotEntry(run);
        return;
    }
    // The name comes from the remote configuration and the manifest; checking it once
    // here covers all three places it is used.
    std::string dataPath;
    try {
        dataPath = Files::SafeJoin(Application::DataFolder(), entry.fileName);
    } catch (const std::exception& e) {
        Log::Error(e.what());
        StartGame(false);
        return;
    }
    auto failure = [this](const Bytes*) { StartGame(false); };

    if (SameText(hotUpdateData.version, Application::Version())) {
        const std::string path = Application::PackageFolder() + "/" + "Android" + "/" + entry.fileName;
        Log::Info("缓存中streamingAssetsPath加载Aot：" + path);
        StartCoroutine(LoadStreamingAssetsPathWWW(
            aotDllName, path,
            [this, run, entry](const std::string&, const std::string&, const Bytes& bytes) {
                HandOverAotMetadata(run, entry, bytes);
            },
            failure));
        return;
    }
    if (ReadsCachedCopy(cache, Files::DirectoryExists(Application::DataFolder()), Files::FileExists(dataPath))) {
        Log::Info("缓存中persistentDataPath加载Aot：" + dataPath);
        StartCoroutine(ReadCachedCopy(
            dataPath, HotUpdateEntry(entry.fileName), ManifestDigest(md5, entry.aotName),
            [this, run, entry](const Bytes& bytes) { HandOverAotMetadata(run, entry, bytes); },
            [this, run, entry, dataPath](const std::string& why) {
                Log::Warning("LoadMetadataForAOTAssembliesFromWeb cached copy rejected:" + dataPath + "  " + why);
                DownloadAotMetadata(run, entry);
            }));
        return;
    }
    DownloadAotMetadata(run, entry);
}

void LoadDll::DownloadAotMetadata(const std::shared_ptr<AotRun>& run, const AotEntry& entry) {
    Log::Info("加载Aot:" + entry.fileName);
    StartCoroutine(DownloadChecked(
        HotUpdateEntry(entry.fileName), entry.aotName, entry.fileName, CDN() + "HotUpdate/" + entry.fileName,
        [this, run, entry](const std::string& n, const std::string&, const Bytes& bytes) {
            const auto target = ManifestDigest(md5, n);
            const std::string digest = CalculateMD5(bytes);
            if (target && digest == *target) {
                HandOverAotMetadata(run, entry, bytes);
                return;
            }
            // The stored copy stays in the data folder; "aotversion" is unchanged, so the
            // next start does not trust it.
            Log::Error("LoadMetadataForAOTAssembliesFromWeb Error Name:" + entry.fileName + "  MD5: " + digest +
                       " TargetMD5: " + target.value_or("") + " url: " + CDN() + "/HotUpdate/" + entry.fileName);
            StartGame(false);
        },
        [this](const Bytes*) { StartGame(false); }, true, ManifestDigest(md5, entry.aotName)));
}

void LoadDll::LoadMetadataForAOTAssemblies(StageCallback callback) {
    std::vector<std::string> list;
    auto appendNew = [&list](const std::string& name) {
        if (!Contains(list, name)) list.push_back(name);
    };
    for (const std::string& name : PatchedAOTAssemblyList) appendNew(name);
    appendNew(std::string(kAndroidJniModuleAssembly));
    if (hotUpdateData.aotLocalDlls)
        for (const std::string& name : *hotUpdateData.aotLocalDlls) appendNew(name);
    // What the web stage owns is never read from the package here.
    if (hotUpdateData.aotWebDlls) {
        for (const std::string& name : *hotUpdateData.aotWebDlls) {
            if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) list.erase(it);
        }
    }
    if (list.empty()) {
        if (callback) callback();
        return;
    }
    LoadingScreen().RefreshProgress(0.2f, "加载Meta配置");

    auto run = std::make_shared<AotRun>();
    run->stage = AotStage::Package;
    run->aotMetaAssemblyFiles = list;
    run->callback = std::move(callback);
    const std::string version = TextOrEmpty(hotUpdateData.version);
    for (const std::string& name : list) {
        AotEntry entry;
        entry.aotDllName = name;
        entry.aotName = name + ".bytes";
        entry.fileName = VersionedFileName(version, name, ManifestDigest(md5, entry.aotName).value_or(""));
        if (Contains(aotMetaAssemblyCacheFiles, entry.aotName)) {
            CountAotEntry(run);
            continue;
        }
        try {
            Files::SafeJoin(Application::PackageFolder(), entry.fileName);
        } catch (const std::exception& e) {
            Log::Error(e.what());
            StartGame(false);
            return;
        }
        ReadBytesFromStreamingAssets(
            name, entry.fileName,
            [this, run, entry](const std::string&, const std::string&, const Bytes& bytes) {
                HandOverAotMetadata(run, entry, bytes);
            },
            [this](const Bytes*) { StartGame(false); });
    }
}

void LoadDll::HandOverAotMetadata(const std::shared_ptr<AotRun>& run, const AotEntry& entry, const Bytes& bytes) {
    // The code is only logged: an image the runtime refuses or already has does not
    // stop the sequence.
    const int ret = Service<HotUpdateRuntime>().SupplementMetadata(bytes, run->mode);
    const std::string prefix = run->stage == AotStage::Web ? "LoadMetadataForAOTAssemblyFromWeb:"
                                                           : "LoadMetadataForAOTAssembly StreamingAssetsPath:";
    Log::Info(prefix + entry.aotDllName + ". mode:" + std::string(HotUpdateRuntime::ModeName(run->mode)) +
              " ret:" + std::string(HotUpdateRuntime::ResultCodeName(ret)));
    if (!Contains(aotMetaAssemblyCacheFiles, entry.aotName)) aotMetaAssemblyCacheFiles.push_back(entry.aotName);
    CountAotEntry(run);
}

void LoadDll::CountAotEntry(const std::shared_ptr<AotRun>& run) {
    ++run->index;
    if (run->index < static_cast<std::int32_t>(run->aotMetaAssemblyFiles.size())) return;
    run->index = 0;
    if (run->stage == AotStage::Web) {
        SettingsStore& settings = Service<SettingsStore>();
        const std::string version = TextOrEmpty(hotUpdateData.version);
        settings.SetString(kAotVersionKey, version);
        Log::Info("LoadMetadataForAOTAssemblyFromWeb Finish  .hotUpdateData.version:" + version +
                  " .aotversion:" + settings.GetString(kAotVersionKey));
    } else {
        Log::Info("LoadMetadataForAOTAssembly Finish");
    }
    if (run->callback) run->callback();
}

}  // namespace bs
