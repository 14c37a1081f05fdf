#include "boot/game_start.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "boot/base_bundle_patch.h"
#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "fetch/kept_copy.h"
#include "fetch/release_index.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/url_request.h"
#include "platform/worker.h"

namespace bs {

namespace {

constexpr const char* kGameTemplateName = "Game.prefab";

enum class BaseBundleSource { PackageFolder, ContentServer };

Routine FetchBaseBundle(BootContext& boot, std::string address, BaseBundleSource source);
void KeepBaseBundle(const std::string& kept, const Bytes& bytes, const Validators& validators);
Routine DownloadFromWebAsyncAndroid(BootContext& boot, std::string url);
bool CreateGame(BootContext& boot, const std::shared_ptr<Bundle>& bundle);

}  // namespace

void LoadGame(BootContext& boot) {
    ReportProgress(BootStage::Game);
    // Only the bundle version picks the source; the hot-update version plays no part,
    // and an absent bundle version never equals the application's.
    if (SameText(boot.hotUpdateData.bundlesversion, Application::Version())) {
        std::string path = ContentLayout::PackageBaseBundlePath();
        Log::Info("缓存中streamingAssetsPath加载Aot：" + path);
        boot.Start(LoadStreamingAssetsPathBaseAndroid(boot, std::move(path)));
    } else {
        boot.Start(DownloadFromWebAsyncAndroid(boot, boot.layout.BaseBundleAddress()));
    }
}

void AskBaseBundleAhead(BootContext& boot) {
    if (SameText(boot.hotUpdateData.bundlesversion, Application::Version())) return;
    // A patch may replace the download: the bundle waits for the patch index.
    if (StartBaseBundlePatch(boot)) return;
    AskWholeBaseBundleAhead(boot);
}

void AskBaseBundleAfterPatchIndex(BootContext& boot) {
    if (boot.bundlePatch && !AskBaseBundlePatchAhead(boot)) AskWholeBaseBundleAhead(boot);
}

void AskWholeBaseBundleAhead(BootContext& boot) {
    // Kept where the stage keeps it, so a boot that dies meanwhile is continued, and
    // asked only whether it changed when a copy is kept, as the stage asks.
    const bool dataFolder = Files::DirectoryExists(Application::DataFolder());
    const std::optional<Validators> validators =
        dataFolder ? KeptValidators(ContentLayout::BaseBundleKeptCopy()) : std::optional<Validators>();
    boot.fetches.AskAhead(boot.layout.BaseBundleAddress(),
                          dataFolder ? ContentLayout::BaseBundlePartialFile() : std::string(),
                          validators ? validators->etag : std::string(),
                          validators ? validators->lastModified : std::string());
}

Routine LoadStreamingAssetsPathBaseAndroid(BootContext& boot, std::string path) {
    return FetchBaseBundle(boot, std::move(path), BaseBundleSource::PackageFolder);
}

namespace {

Routine DownloadFromWebAsyncAndroid(BootContext& boot, std::string url) {
    return FetchBaseBundle(boot, std::move(url), BaseBundleSource::ContentServer);
}

// The two sources differ only in their log lines: the package read names its path
// first and logs the request's error text; the download logs "ERROR/" + the class.
// A download keeps the bundle in the data folder with its validators, so the next start
// asks only whether it changed; a kept copy that fails the download's checks (the
// release index, opening) is forgotten and the bundle downloaded whole.
Routine FetchBaseBundle(BootContext& boot, std::string address, BaseBundleSource source) {
    if (source == BaseBundleSource::PackageFolder) Log::Info("LoadStreamingAssetsPathWWW：" + address);
    // A download keeps its partial file in the data folder, so an interrupted one is
    // continued by the next start.
    std::string partial, kept;
    if (source == BaseBundleSource::ContentServer && Files::DirectoryExists(Application::DataFolder())) {
        partial = ContentLayout::BaseBundlePartialFile();
        kept = ContentLayout::BaseBundleKeptCopy();
    }
    // Rebuilt from a patch and the kept copy, when this run has one for it; otherwise,
    // or when it fails, downloaded as below.
    std::shared_ptr<PatchedBaseBundle> patched = kept.empty() ? nullptr : PatchBaseBundle(boot, address);
    if (patched) {
        co_await ConditionAwaiter(std::shared_ptr<const WaitCondition>(patched));
        patched->Report();
    }
    for (bool revalidate = !kept.empty();; revalidate = false) {
        Bytes bytes;
        bool fromKeptCopy = false;
        if (patched && patched->bytes) {
            bytes = std::move(*patched->bytes);
            patched->bytes.reset();
            // Kept as a download is, only with the validators the bundle has now.
            if (!patched->validators.Empty()) KeepBaseBundle(kept, bytes, patched->validators);
        } else
        for (bool whole = false;; whole = true) {
            const std::optional<Validators> validators =
                revalidate && !whole ? KeptValidators(kept) : std::optional<Validators>();
            // The package folder may lie inside the application package, so it is read
            // through the request facility rather than as a plain file. The request is a
            // local of the frame, so it is released on every way out. A download asked
            // ahead is already on its way, asked as this one would be.
            auto request = source == BaseBundleSource::ContentServer && !whole && revalidate == !kept.empty()
                               ? boot.fetches.TakeAhead(address)
                               : UrlRequest::Get(address);
            if (!partial.empty()) request.ResumeInto(partial);
            if (validators) request.Revalidate(validators->etag, validators->lastModified);
            co_await request.Send();
            if (!kept.empty() && request.ResponseCode() == 304) {
                // Unchanged: the kept copy, read on a worker.
                request.Release();
                auto read = RunOnWorker([kept] { return Files::ReadAllBytes(kept); });
                co_await read.Wait();
                try {
                    bytes = read.TakeResult();
                    fromKeptCopy = true;
                } catch (const std::exception& e) {
                    Log::Warning(std::string("kept copy of ") + kBaseBundleName + " unusable, downloading it whole: " +
                                 e.what());
                    ForgetKeptCopy(kept);
                    revalidate = false;
                    continue;
                }
                if (!CheckIndexedFile(boot.releaseIndex.get(), BundleEntry(kBaseBundleName), bytes).accepted) {
                    Log::Warning(std::string("kept copy of ") + kBaseBundleName +
                                 " failed its check; downloading it whole");
                    ForgetKeptCopy(kept);
                    fromKeptCopy = false;
                    revalidate = false;
                    continue;
                }
                break;
            }
            // A read that did not complete, truncated bodies included, is never opened.
            if (request.Result() != RequestResult::Success) {
                if (source == BaseBundleSource::PackageFolder)
                    Log::Error(request.Error());
                else
                    Log::Error("ERROR/" + std::string(RequestResultName(request.Result())));
                co_return;
            }
            const std::uint64_t resumedAt = request.ResumedAt();
            if (resumedAt > 0)
                Log::Info("resumed at " + std::to_string(resumedAt) + " of " + std::to_string(request.TotalBytes()) +
                          " bytes");
            const Validators answered{request.ETag(), request.LastModified()};
            // Taken out, which releases the request.
            bytes = request.TakeData();
            if (source != BaseBundleSource::ContentServer) break;
            // A continued bundle the index refuses may be damaged on disk: once more, whole.
            const bool continued = resumedAt > 0 && !whole;
            if (continued && CheckIndexedFile(boot.releaseIndex.get(), BundleEntry(kBaseBundleName), bytes).accepted) {
                KeepBaseBundle(kept, bytes, answered);
                break;
            }
            if (continued) {
                Log::Warning(std::string("resumed download of ") + kBaseBundleName +
                             " failed its check; downloading it whole");
                continue;
            }
            // The bundle decides which script classes are made: a refused one is never opened.
            if (!boot.fetches.IndexAccepts(BundleEntry(kBaseBundleName), bytes)) co_return;
            KeepBaseBundle(kept, bytes, answered);
            break;
        }
        // Moved out, so the bytes are not held twice while it opens.
        auto opening = Bundle::LoadFromMemoryAsync(std::move(bytes));
        co_await opening.Wait();
        std::shared_ptr<Bundle> bundle = opening.Result();
        if (!bundle && fromKeptCopy) {
            Log::Warning(std::string("kept copy of ") + kBaseBundleName + " does not open; downloading it whole");
            ForgetKeptCopy(kept);
            continue;
        }
        // Bytes that are not a bundle end the sequence without a word: the opening logs
        // nothing and there is no game to start.
        if (!bundle) co_return;
        CreateGame(boot, bundle);
        bundle->Unload(false);
        co_return;
    }
}

void KeepBaseBundle(const std::string& kept, const Bytes& bytes, const Validators& validators) {
    if (kept.empty()) return;
    // Written on a worker; the boot does not wait for it. A copy that cannot be written
    // only costs the next start a download.
    WorkerTaskPoster()([kept, bytes, validators] {
        try {
            KeepCopy(kept, bytes, validators);
        } catch (const std::exception&) {
            ForgetKeptCopy(kept);
        }
    });
}

bool CreateGame(BootContext& boot, const std::shared_ptr<Bundle>& bundle) {
    if (!bundle) return false;
    std::shared_ptr<const Template> game = bundle->LoadTemplate(kGameTemplateName);
    if (!game) return false;
    boot.gameInstance = Ref<GameObject>(&Instantiate(*game));
    return true;
}

}  // namespace

Routine DownloadFromStreamingAssetsIOS(BootContext& boot, std::string path) {
    // A package folder that is a plain directory needs no request.
    std::shared_ptr<Bundle> bundle = Bundle::LoadFromFile(path);
    if (!bundle) {
        Log::Error("Bundle LoadFromFile failed. " + path);
        co_return;
    }
    CreateGame(boot, bundle);
    bundle->Unload(false);
}

}  // namespace bs
