/*
 * Feeds ahead-of-time metadata images to the hot-update runtime in two stages that share one
 * completion path. Each stage makes a run record and walks its names, skipping images already
 * handed over and fetching the rest with callbacks that hold the record. Arriving bytes go through
 * HandOverAotMetadata to CountAotEntry, which runs the stage's callback when the count reaches the
 * list size. The web stage chooses package, cached copy or download for each entry, and a rejected
 * cached copy falls back to a download. The callbacks capture the boot context by reference, so it
 * must outlive the fetches.
 */
#include "boot/aot_metadata.h"

// A stage starts every fetch in one pass, and the fetches complete in any order; the
// run's shared counter decides completion. Every entry counts exactly once (skipped or
// handed over; a failed entry never), so the completion check passes exactly once.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "boot/hot_update_file.h"
#include "boot/load_dll.h"
#include "fetch/cached_copy.h"
#include "fetch/release_index.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/hot_update.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace bs {

namespace {

// Selects the log wording, and decides whether completion stores the version: only a Web run does.
enum class AotStage { Web, Package };

// One stage call's state. The fetch callbacks share ownership of it, so it lives on after the
// function that started them returns.
struct AotRun {
    AotStage stage = AotStage::Web;
    std::vector<std::string> aotMetaAssemblyFiles;
    // Counts finished entries; it is not a position in the list, because fetches finish in any
    // order.
    std::int32_t index = 0;
    int mode = kMetadataModeSuperSet;
    StageCallback callback;
};

struct AotEntry {
    std::string aotDllName;
    // aotDllName + ".bytes": the key into md5 and into boot.aotMetaAssemblyCacheFiles.
    std::string aotName;
    std::string fileName;
};

constexpr const char* kAotVersionKey = "aotversion";

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

static void StartWebAotEntry(BootContext& boot, const std::shared_ptr<AotRun>& run, const std::string& aotDllName,
                             bool cache);
static void DownloadAotMetadata(BootContext& boot, const std::shared_ptr<AotRun>& run, const AotEntry& entry);
static void HandOverAotMetadata(BootContext& boot, const std::shared_ptr<AotRun>& run, const AotEntry& entry,
                                const Bytes& bytes);
static void CountAotEntry(BootContext& boot, const std::shared_ptr<AotRun>& run);

// An absent or empty list completes at once and leaves the stored version untouched. Otherwise the
// callback runs from CountAotEntry, possibly before this function returns if the last entries are
// all skipped.
void LoadMetadataForAOTAssembliesFromWeb(BootContext& boot, StageCallback callback) {
    if (!boot.hotUpdateData.aotWebDlls || boot.hotUpdateData.aotWebDlls->empty()) {
        if (callback) callback();
        return;
    }
    // Read before any entry starts, because completing the stage overwrites this key. The whole
    // pass then works with one cache decision.
    const std::string stored = Service<SettingsStore>().GetString(kAotVersionKey);
    // An absent version never equals what the store holds, not even the empty text.
    const bool cache = CacheTrusted(boot.hotUpdateData.version, stored);
    Log::Info("Version:" + TextOrEmpty(boot.hotUpdateData.version) + ". application version:" + Application::Version() +
              " .AOTversion:" + stored + " .cache:" + TrueFalse(cache));
    ReportProgress(BootStage::WebMetadata);

    auto run = std::make_shared<AotRun>();
    run->stage = AotStage::Web;
    run->aotMetaAssemblyFiles = *boot.hotUpdateData.aotWebDlls;
    run->callback = std::move(callback);
    // The run's own copy: the last entry may complete the stage inside this loop, and
    // what runs after it may replace the configuration.
    const std::vector<std::string> names = run->aotMetaAssemblyFiles;
    for (const std::string& name : names) StartWebAotEntry(boot, run, name, cache);
}

static void StartWebAotEntry(BootContext& boot, const std::shared_ptr<AotRun>& run, const std::string& aotDllName,
                             bool cache) {
    AotEntry entry;
    entry.aotDllName = aotDllName;
    entry.aotName = aotDllName + ".bytes";
    const std::string version = TextOrEmpty(boot.hotUpdateData.version);
    // A name the manifest lacks gets an empty digest here and still goes on; for a download, the
    // missing digest is what makes the later comparison fail.
    entry.fileName = VersionedFileName(version, aotDllName, ManifestDigest(boot.md5, entry.aotName).value_or(""));

    // A skipped entry must still be counted, or the run would stay one short and its callback
    // would not run.
    if (Contains(boot.aotMetaAssemblyCacheFiles, entry.aotName)) {
        CountAotEntry(boot, run);
        return;
    }
    // The name comes from the remote configuration and the manifest; checking it once
    // here covers all three places it is used.
    std::string dataPath;
    try {
        dataPath = ContentLayout::DataFile(entry.fileName);
    } catch (const std::exception& e) {
        Log::Error(e.what());
        // Returning leaves only this entry: the caller's loop goes on to the next name, but the
        // uncounted entry keeps the run from completing.
        boot.EndSequence();
        return;
    }
    auto failure = [&boot](const Bytes*) { boot.EndSequence(); };

    // Tested before the cache, so when both versions are, say, "1.2.0", the image comes from the
    // package even if a trusted cached copy exists.
    if (SameText(boot.hotUpdateData.version, Application::Version())) {
        const std::string path = ContentLayout::PackageFile(entry.fileName);
        Log::Info("缓存中streamingAssetsPath加载Aot：" + path);
        boot.Start(boot.fetches.LoadStreamingAssetsPathWWW(
            aotDllName, path,
            [&boot, run, entry](const std::string&, const std::string&, const Bytes& bytes) {
                HandOverAotMetadata(boot, run, entry, bytes);
            },
            failure));
        return;
    }
    // The folder and file lookups are arguments, so both are made even when the cache is not
    // trusted.
    if (ReadsCachedCopy(cache, Files::DirectoryExists(Application::DataFolder()), Files::FileExists(dataPath))) {
        Log::Info("缓存中persistentDataPath加载Aot：" + dataPath);
        // The rejected entry has not been counted yet, so passing it on to the download still
        // gives it exactly one count.
        boot.Start(boot.fetches.ReadCachedCopy(
            dataPath, HotUpdateEntry(entry.fileName), ManifestDigest(boot.md5, entry.aotName),
            [&boot, run, entry](const Bytes& bytes) { HandOverAotMetadata(boot, run, entry, bytes); },
            [&boot, run, entry, dataPath](const std::string& why) {
                Log::Warning("LoadMetadataForAOTAssembliesFromWeb cached copy rejected:" + dataPath + "  " + why);
                DownloadAotMetadata(boot, run, entry);
            }));
        return;
    }
    DownloadAotMetadata(boot, run, entry);
}

static void DownloadAotMetadata(BootContext& boot, const std::shared_ptr<AotRun>& run, const AotEntry& entry) {
    Log::Info("加载Aot:" + entry.fileName);
    boot.Start(boot.fetches.DownloadChecked(
        HotUpdateEntry(entry.fileName), entry.aotName, entry.fileName, boot.layout.HotUpdateAddress(entry.fileName),
        [&boot, run, entry](const std::string& n, const std::string&, const Bytes& bytes) {
            // The manifest is consulted again when the bytes arrive, under the name the callback
            // receives. A name with no digest there is refused, whatever the bytes hash to.
            const auto target = ManifestDigest(boot.md5, n);
            const std::string digest = boot.fetches.CalculateMD5(bytes);
            if (target && digest == *target) {
                HandOverAotMetadata(boot, run, entry, bytes);
                return;
            }
            // The stored copy stays in the data folder; "aotversion" is unchanged, so the
            // next start does not trust it.
            Log::Error("LoadMetadataForAOTAssembliesFromWeb Error Name:" + entry.fileName + "  MD5: " + digest +
                       " TargetMD5: " + target.value_or("") + " url: " + boot.layout.HotUpdateAddressInLog(entry.fileName));
            boot.EndSequence();
        },
        [&boot](const Bytes*) { boot.EndSequence(); }, true, ManifestDigest(boot.md5, entry.aotName)));
}

// Merges three sources in order, then removes the web stage's names. For example, A and B followed
// by a local list of B and C give A, B, C; if the web list holds B, then A and C are fetched.
void LoadMetadataForAOTAssemblies(BootContext& boot, StageCallback callback) {
    std::vector<std::string> list;
    auto appendNew = [&list](const std::string& name) {
        if (!Contains(list, name)) list.push_back(name);
    };
    for (const std::string& name : LoadDll::PatchedAOTAssemblyList) appendNew(name);
    appendNew(std::string(kAndroidJniModuleAssembly));
    if (boot.hotUpdateData.aotLocalDlls)
        for (const std::string& name : *boot.hotUpdateData.aotLocalDlls) appendNew(name);
    // What the web stage owns is never read from the package here.
    if (boot.hotUpdateData.aotWebDlls) {
        for (const std::string& name : *boot.hotUpdateData.aotWebDlls) {
            // Erasing one match is enough, since appendNew let each name in only once.
            if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) list.erase(it);
        }
    }
    // With no entries nothing would ever call CountAotEntry, so the callback has to be run here.
    if (list.empty()) {
        if (callback) callback();
        return;
    }
    ReportProgress(BootStage::PackageMetadata);

    auto run = std::make_shared<AotRun>();
    run->stage = AotStage::Package;
    run->aotMetaAssemblyFiles = list;
    run->callback = std::move(callback);
    const std::string version = TextOrEmpty(boot.hotUpdateData.version);
    for (const std::string& name : list) {
        AotEntry entry;
        entry.aotDllName = name;
        entry.aotName = name + ".bytes";
        entry.fileName = VersionedFileName(version, name, ManifestDigest(boot.md5, entry.aotName).value_or(""));
        if (Contains(boot.aotMetaAssemblyCacheFiles, entry.aotName)) {
            CountAotEntry(boot, run);
            continue;
        }
        try {
            // Called for its check alone: the joined path is dropped. A refused name ends the
            // whole pass, so the names after it are not started.
            Files::SafeJoin(Application::PackageFolder(), entry.fileName);
        } catch (const std::exception& e) {
            Log::Error(e.what());
            boot.EndSequence();
            return;
        }
        boot.fetches.ReadBytesFromStreamingAssets(
            name, entry.fileName,
            [&boot, run, entry](const std::string&, const std::string&, const Bytes& bytes) {
                HandOverAotMetadata(boot, run, entry, bytes);
            },
            [&boot](const Bytes*) { boot.EndSequence(); });
    }
}

// Both stages end a successful fetch here. The name is recorded whatever code the runtime
// returned, so a later pass skips a refused image too.
static void HandOverAotMetadata(BootContext& boot, const std::shared_ptr<AotRun>& run, const AotEntry& entry,
                                const Bytes& bytes) {
    // The code is only logged: an image the runtime refuses or already has does not
    // stop the sequence.
    const int ret = Service<HotUpdateRuntime>().SupplementMetadata(bytes, run->mode);
    const std::string prefix = run->stage == AotStage::Web ? "LoadMetadataForAOTAssemblyFromWeb:"
                                                           : "LoadMetadataForAOTAssembly StreamingAssetsPath:";
    Log::Info(prefix + entry.aotDllName + ". mode:" + std::string(HotUpdateRuntime::ModeName(run->mode)) +
              " ret:" + std::string(HotUpdateRuntime::ResultCodeName(ret)));
    // The web list is not freed of duplicates, so two fetches of one name can both arrive. The
    // name is recorded once, while each entry still counts.
    if (!Contains(boot.aotMetaAssemblyCacheFiles, entry.aotName)) boot.aotMetaAssemblyCacheFiles.push_back(entry.aotName);
    CountAotEntry(boot, run);
}

// With three entries the first two calls return at 1 and 2, and the third reaches 3 and completes
// the stage. The counter is a plain integer without a lock, so calls must not overlap.
static void CountAotEntry(BootContext& boot, const std::shared_ptr<AotRun>& run) {
    ++run->index;
    if (run->index < static_cast<std::int32_t>(run->aotMetaAssemblyFiles.size())) return;
    run->index = 0;
    if (run->stage == AotStage::Web) {
        SettingsStore& settings = Service<SettingsStore>();
        const std::string version = TextOrEmpty(boot.hotUpdateData.version);
        // Reached only when every entry has counted, so a run with a failed entry keeps the older
        // version in the store.
        settings.SetString(kAotVersionKey, version);
        Log::Info("LoadMetadataForAOTAssemblyFromWeb Finish  .hotUpdateData.version:" + version +
                  " .aotversion:" + settings.GetString(kAotVersionKey));
    } else {
        Log::Info("LoadMetadataForAOTAssembly Finish");
    }
    // Runs last, so whatever the callback starts already sees the stored version and the full list
    // of handed-over images.
    if (run->callback) run->callback();
}

}  // namespace bs
