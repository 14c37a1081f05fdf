// The boot sequence's last step: the base bundle, from the package folder or from the
// content server, and the game's root object instantiated from it. The bundle is
// released as soon as the game exists; what was made from it lives on. Nothing here
// retries or caches the bundle; a download is checked only against a release index.
#include <cstdint>
#include <string>
#include <utility>

#include "boot/load_dll.h"
#include "fetch/release_index.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/web_request.h"

namespace bs {

namespace {

constexpr const char* kBaseBundleName = "base.bundle";
constexpr const char* kGameTemplateName = "Game.prefab";

}  // namespace


void LoadDll::LoadGame() {
    LoadingScreen().RefreshProgress(0.35f, "加载核心");
    // Only the bundle version picks the source; the hot-update version plays no part,
    // and an absent bundle version never equals the application's.
    if (SameText(hotUpdateData.bundlesversion, Application::Version())) {
        std::string path = Application::PackageFolder() + "/AssetBundles/" + kBaseBundleName;
        Log::Info("缓存中streamingAssetsPath加载Aot：" + path);
        StartCoroutine(LoadStreamingAssetsPathBaseAndroid(std::move(path)));
    } else {
        StartCoroutine(DownloadFromWebAsyncAndroid(CDN() + GetAssetsBundleWebRequestSubPath(kBaseBundleName)));
    }
}

std::string LoadDll::GetAssetsBundleWebRequestSubPath(const std::string& bundleName) {
    // The separator is the target's, which is "/" on every platform the shell serves.
    return std::string("StreamingAssets/AssetBundles") + "/" + bundleName;
}

Routine LoadDll::LoadStreamingAssetsPathBaseAndroid(std::string path) {
    return FetchBaseBundle(std::move(path), BaseBundleSource::PackageFolder);
}

Routine LoadDll::DownloadFromWebAsyncAndroid(std::string url) {
    return FetchBaseBundle(std::move(url), BaseBundleSource::ContentServer);
}

// The two sources differ only in their log lines: the package read names its path
// first and logs the request's error text; the download logs "ERROR/" + the class.
Routine LoadDll::FetchBaseBundle(std::string address, BaseBundleSource source) {
    if (source == BaseBundleSource::PackageFolder) Log::Info("LoadStreamingAssetsPathWWW：" + address);
    // A download keeps its partial file in the data folder, so an interrupted one is
    // continued by the next start; the bundle itself is not stored there.
    std::string partial;
    if (source == BaseBundleSource::ContentServer && Files::DirectoryExists(Application::DataFolder()))
        partial = PartialFileFor(Files::Combine(Application::DataFolder(), kBaseBundleName));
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
        if (resumedAt > 0 && !whole && CheckIndexedFile(releaseIndex_.get(), BundleEntry(kBaseBundleName), bytes).accepted) break;
        if (resumedAt > 0 && !whole) {
            Log::Warning(std::string("resumed download of ") + kBaseBundleName + " failed its check; downloading it whole");
            continue;
        }
        // The bundle decides which script classes are made: a refused one is never opened.
        if (!IndexAccepts(BundleEntry(kBaseBundleName), bytes)) co_return;
        break;
    }
    // Moved out, so the bytes are not held twice while it opens.
    auto opening = Bundle::LoadFromMemoryAsync(std::move(bytes));
    co_await opening.Wait();
    std::shared_ptr<Bundle> bundle = opening.Result();
    // Bytes that are not a bundle end the sequence without a word: the opening logs
    // nothing and there is no game to start.
    if (!bundle) co_return;
    CreateGame(bundle);
    bundle->Unload(false);
}

Routine LoadDll::DownloadFromStreamingAssetsIOS(std::string path) {
    // A package folder that is a plain directory needs no request.
    std::shared_ptr<Bundle> bundle = Bundle::LoadFromFile(path);
    if (!bundle) {
        Log::Error("Bundle LoadFromFile failed. " + path);
        co_return;
    }
    CreateGame(bundle);
    bundle->Unload(false);
}

bool LoadDll::CreateGame(const std::shared_ptr<Bundle>& bundle) {
    if (!bundle) return false;
    std::shared_ptr<const Template> game = bundle->LoadTemplate(kGameTemplateName);
    if (!game) return false;
    gameInstance_ = Ref<GameObject>(&Instantiate(*game));
    return true;
}

}  // namespace bs
