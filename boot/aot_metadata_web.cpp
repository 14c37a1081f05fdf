#include "boot/aot_metadata_web.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <unordered_set>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boot/aot_metadata_run.h"
#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "boot/frame_slice.h"
#include "boot/hot_update_file.h"
#include "fetch/cached_copy.h"
#include "fetch/release_index.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/routine.h"
#include "platform/settings.h"

namespace bs {

namespace {

using SharedEntry = std::shared_ptr<const AotEntry>;

void DownloadAotMetadata(BootContext& boot, const std::shared_ptr<AotRun>& run, const SharedEntry& entry,
                         std::optional<std::string> digest);
void CheckedHandOver(BootContext& boot, const std::shared_ptr<AotRun>& run, const AotEntry& entry, const std::string& n,
                     const std::string& digest, const Bytes& bytes);
void HandOverWhenPassed(BootContext& boot, const std::shared_ptr<AotRun>& run, const SharedEntry& entry,
                        const Bytes& bytes);

// The metadata images whose cached copies are read ahead, at most.
constexpr std::size_t kMaxMetadataReadsAhead = 16;

// An entry, and the manifest's digest for it as the entry was made: a tree of thousands
// of images looks each one up once a pass.
struct WebAotEntry {
    AotEntry entry;
    std::optional<std::string> digest;
};

WebAotEntry MakeWebAotEntry(const BootContext& boot, const std::string& aotDllName) {
    WebAotEntry web;
    AotEntry& entry = web.entry;
    entry.aotDllName = aotDllName;
    entry.aotName = aotDllName + ".bytes";
    web.digest = ManifestDigest(boot.md5, entry.aotName);
    const std::string version = TextOrEmpty(boot.hotUpdateData.version);
    entry.fileName = VersionedFileName(version, aotDllName, web.digest.value_or(""));
    return web;
}

// Where an entry's image comes from, as the stage decides it; also what is asked ahead.
enum class AotSource { AlreadyHanded, Refused, PackageFolder, CachedCopy, ContentServer };

AotSource WebAotSourceOf(const BootContext& boot, const AotEntry& entry, bool cache) {
    if (boot.AotImageHandedOver(entry.aotName)) return AotSource::AlreadyHanded;
    std::string dataPath;
    try {
        dataPath = ContentLayout::DataFile(entry.fileName);
    } catch (const std::exception&) {
        return AotSource::Refused;
    }
    if (SameText(boot.hotUpdateData.version, Application::Version())) return AotSource::PackageFolder;
    // The folder is looked at only when the cache is trusted: a cold boot of thousands
    // of images would look twice for each.
    if (cache && ReadsCachedCopy(cache, Files::DirectoryExists(Application::DataFolder()), Files::FileExists(dataPath)))
        return AotSource::CachedCopy;
    return AotSource::ContentServer;
}

bool WebAotCacheTrusted(const BootContext& boot) {
    return CacheTrusted(boot.hotUpdateData.version, Service<SettingsStore>().GetString(kAotVersionKey));
}

void StartWebAotEntry(BootContext& boot, const std::shared_ptr<AotRun>& run, const std::string& aotDllName,
                      bool cache) {
    WebAotEntry web = MakeWebAotEntry(boot, aotDllName);
    const AotEntry& entry = web.entry;
    const AotSource source = WebAotSourceOf(boot, entry, cache);
    if (source == AotSource::AlreadyHanded) {
        CountAotEntry(boot, run);
        return;
    }
    // The name comes from the remote configuration and the manifest; checking it once
    // here covers all three places it is used.
    if (source == AotSource::Refused) {
        try {
            ContentLayout::DataFile(entry.fileName);
        } catch (const std::exception& e) {
            Log::Error(e.what());
        }
        boot.EndSequence();
        return;
    }
    // Shared by the callbacks instead of copied into each.
    auto shared = std::make_shared<const AotEntry>(std::move(web.entry));
    if (source == AotSource::PackageFolder) {
        const std::string path = ContentLayout::PackageFile(shared->fileName);
        Log::Info("缓存中streamingAssetsPath加载Aot：" + path);
        boot.Start(boot.fetches.LoadStreamingAssetsPathWWW(
            aotDllName, path,
            [&boot, run, shared](const std::string&, const std::string&, const Bytes& bytes) {
                HandOverWhenPassed(boot, run, shared, bytes);
            },
            [&boot, run](const Bytes*) { WhenPassed(run, [&boot] { boot.EndSequence(); }); }));
        return;
    }
    if (source == AotSource::CachedCopy) {
        const std::string dataPath = ContentLayout::DataFile(shared->fileName);
        Log::Info("缓存中persistentDataPath加载Aot：" + dataPath);
        boot.Start(boot.fetches.ReadCachedCopy(
            dataPath, HotUpdateEntry(shared->fileName), std::move(web.digest),
            [&boot, run, shared](const Bytes& bytes) { HandOverWhenPassed(boot, run, shared, bytes); },
            [&boot, run, shared, dataPath](const std::string& why) {
                WhenPassed(run, [&boot, run, shared, dataPath, why] {
                    Log::Warning("LoadMetadataForAOTAssembliesFromWeb cached copy rejected:" + dataPath + "  " + why);
                    DownloadAotMetadata(boot, run, shared, ManifestDigest(boot.md5, shared->aotName));
                });
            }));
        return;
    }
    DownloadAotMetadata(boot, run, shared, std::move(web.digest));
}

void DownloadAotMetadata(BootContext& boot, const std::shared_ptr<AotRun>& run, const SharedEntry& entry,
                         std::optional<std::string> digest) {
    Log::Info("加载Aot:" + entry->fileName);
    boot.Start(boot.fetches.DownloadChecked(
        HotUpdateEntry(entry->fileName), entry->aotName, entry->fileName, boot.layout.HotUpdateAddress(entry->fileName),
        [&boot, run, entry](const std::string& n, const std::string&, const Bytes& bytes) {
            // Taken now: the download vouches for its digest only while this call lasts.
            const std::string digest = boot.fetches.CalculateMD5(bytes);
            if (!run->holding) {
                CheckedHandOver(boot, run, *entry, n, digest, bytes);
                return;
            }
            WhenPassed(run, [&boot, run, entry, n, digest, copy = bytes] {
                CheckedHandOver(boot, run, *entry, n, digest, copy);
            });
        },
        [&boot, run](const Bytes*) { WhenPassed(run, [&boot] { boot.EndSequence(); }); }, true, std::move(digest)));
}

void CheckedHandOver(BootContext& boot, const std::shared_ptr<AotRun>& run, const AotEntry& entry, const std::string& n,
                     const std::string& digest, const Bytes& bytes) {
    const auto target = ManifestDigest(boot.md5, n);
    if (target && digest == *target) {
        HandOverAotMetadata(boot, run, entry, bytes);
        return;
    }
    // The stored copy stays in the data folder; "aotversion" is unchanged, so the
    // next start does not trust it.
    Log::Error("LoadMetadataForAOTAssembliesFromWeb Error Name:" + entry.fileName + "  MD5: " + digest +
               " TargetMD5: " + target.value_or("") + " url: " + boot.layout.HotUpdateAddressInLog(entry.fileName));
    boot.EndSequence();
}

void HandOverWhenPassed(BootContext& boot, const std::shared_ptr<AotRun>& run, const SharedEntry& entry,
                        const Bytes& bytes) {
    if (!run->holding) {
        HandOverAotMetadata(boot, run, *entry, bytes);
        return;
    }
    WhenPassed(run, [&boot, run, entry, copy = bytes] { HandOverAotMetadata(boot, run, *entry, copy); });
}

// Starts every entry in the order listed, a slice a frame, once the requests made ahead
// are all out; then hands over, in the order they finished and still a slice a frame,
// what finished meanwhile. Stopped (the loader's routines stopped), it starts and hands
// over nothing more.
Routine StartWebAotEntries(BootContext& boot, std::shared_ptr<AotRun> run, bool cache) {
    while (boot.askingAhead) co_await NextFrame();
    // The run's own copy: the last entry may complete the stage inside this loop, and
    // what runs after it may replace the configuration.
    const std::vector<std::string> names = run->aotMetaAssemblyFiles;
    FrameSlice slice;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0 && slice.Spent()) {
            co_await NextFrame();
            slice.Renew();
        }
        StartWebAotEntry(boot, run, names[i], cache);
    }
    // What finishes while these run joins the end of the list.
    for (std::size_t i = 0; i < run->held.size(); ++i) {
        if (slice.Spent()) {
            co_await NextFrame();
            slice.Renew();
        }
        std::function<void()> step = std::move(run->held[i]);
        step();
    }
    run->held.clear();
    run->holding = false;
}

}  // namespace

bool AskWebAotMetadataAhead(BootContext& boot, std::size_t& next, std::size_t& readsAhead, const FrameSlice& slice,
                            const std::unordered_set<std::string>& partials) {
    if (!boot.hotUpdateData.aotWebDlls) return true;
    const std::vector<std::string>& names = *boot.hotUpdateData.aotWebDlls;
    if (next >= names.size()) return true;
    const bool cache = WebAotCacheTrusted(boot);
    do {
        const WebAotEntry web = MakeWebAotEntry(boot, names[next++]);
        const AotEntry& entry = web.entry;
        const AotSource source = WebAotSourceOf(boot, entry, cache);
        // The stage will read this copy: its bulk work is done now, on a worker. Only for
        // the first few: across many small images the stage's own reads spread the work
        // as well, and reading each twice costs more than it saves.
        if (source == AotSource::CachedCopy && readsAhead < kMaxMetadataReadsAhead &&
            boot.fetches.ReadCachedCopyAhead(ContentLayout::DataFile(entry.fileName), HotUpdateEntry(entry.fileName)))
            ++readsAhead;
        if (source != AotSource::ContentServer) continue;
        boot.fetches.AskFileAhead(HotUpdateEntry(entry.fileName), entry.fileName,
                                  boot.layout.HotUpdateAddress(entry.fileName), true,
                                  web.digest, false, &partials);
    } while (next < names.size() && !slice.Spent());
    return next >= names.size();
}

void LoadMetadataForAOTAssembliesFromWeb(BootContext& boot, StageCallback callback) {
    if (!boot.hotUpdateData.aotWebDlls || boot.hotUpdateData.aotWebDlls->empty()) {
        if (callback) callback();
        return;
    }
    const std::string stored = Service<SettingsStore>().GetString(kAotVersionKey);
    // An absent version never equals what the store holds, not even the empty text.
    const bool cache = WebAotCacheTrusted(boot);
    Log::Info("Version:" + TextOrEmpty(boot.hotUpdateData.version) + ". application version:" + Application::Version() +
              " .AOTversion:" + stored + " .cache:" + TrueFalse(cache));
    ReportProgress(BootStage::WebMetadata);

    auto run = std::make_shared<AotRun>();
    run->stage = AotStage::Web;
    run->aotMetaAssemblyFiles = *boot.hotUpdateData.aotWebDlls;
    run->callback = std::move(callback);
    run->holding = true;
    boot.Start(StartWebAotEntries(boot, run, cache));
}

}  // namespace bs
