#include "boot/game_start.h"

#include <cstdint>
#include <string>
#include <utility>

#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "fetch/release_index.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/url_request.h"

namespace bs {

namespace {

constexpr const char* kGameTemplateName = "Game.prefab";

enum class BaseBundleSource { PackageFolder, ContentServer };

Routine FetchBaseBundle(BootContext& boot, std::string address, BaseBundleSource source);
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

Routine LoadStreamingAssetsPathBaseAndroid(BootContext& boot, std::string path) {
    return FetchBaseBundle(boot, std::move(path), BaseBundleSource::PackageFolder);
}

namespace {

Routine DownloadFromWebAsyncAndroid(BootContext& boot, std::string url) {
    return FetchBaseBundle(boot, std::move(url), BaseBundleSource::ContentServer);
}

// The two sources differ only in their log lines: the package read names its path
// first and logs the request's error text; the download logs "ERROR/" + the class.
Routine FetchBaseBundle(BootContext& boot, std::string address, BaseBundleSource source) {
    if (source == BaseBundleSource::PackageFolder) Log::Info("LoadStreamingAssetsPathWWW：" + address);
    // A download keeps its partial file in the data folder, so an interrupted one is
    // continued by the next start; the bundle itself is not stored there.
    std::string partial;
    if (source == BaseBundleSource::ContentServer && Files::DirectoryExists(Application::DataFolder()))
        partial = ContentLayout::BaseBundlePartialFile();
    Bytes bytes;
    for (bool whole = false;; whole = true) {
        // The package folder may lie inside the application package, so it is read
        // through the request facility rather than as a plain file. The request is a
        // local of the frame, so it is released on every way out.
        auto request = UrlRequest::Get(address);
        if (!partial.empty()) request.ResumeInto(partial);
        co_await request.Send();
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
        // Taken out, which releases the request.
        bytes = request.TakeData();
        if (source != BaseBundleSource::ContentServer) break;
        // A continued bundle the index refuses may be damaged on disk: once more, whole.
        const bool continued = resumedAt > 0 && !whole;
        if (continued && CheckIndexedFile(boot.releaseIndex.get(), BundleEntry(kBaseBundleName), bytes).accepted) break;
        if (continued) {
            Log::Warning(std::string("resumed download of ") + kBaseBundleName +
                         " failed its check; downloading it whole");
            continue;
        }
        // The bundle decides which script classes are made: a refused one is never opened.
        if (!boot.fetches.IndexAccepts(BundleEntry(kBaseBundleName), bytes)) co_return;
        break;
    }
    // Moved out, so the bytes are not held twice while it opens.
    auto opening = Bundle::LoadFromMemoryAsync(std::move(bytes));
    co_await opening.Wait();
    std::shared_ptr<Bundle> bundle = opening.Result();
    // Bytes that are not a bundle end the sequence without a word: the opening logs
    // nothing and there is no game to start.
    if (!bundle) co_return;
    CreateGame(boot, bundle);
    bundle->Unload(false);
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
