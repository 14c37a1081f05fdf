#include "fetch/web_request.h"

#include <cstdint>
#include <string>
#include <utility>

#include "fetch/remote_address.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace bs {

namespace {

constexpr const char* kVersionKeyPrefix = "adversion";

WebRequest::ConfigurationSource& Source() {
    static WebRequest::ConfigurationSource source;
    return source;
}

BundleConfiguration Configuration() {
    if (!Source()) throw NullReferenceError("WebRequest: no configuration source to read the bundle's address from");
    return Source()();
}

std::string RemoveAll(std::string text, const std::string& part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

}  // namespace

void WebRequest::SetConfigurationSource(ConfigurationSource source) { Source() = std::move(source); }

void WebRequest::Fields(FieldVisitor& v) {
    v.Field("maxRetries", maxRetries);
    v.Field("baseDelay", baseDelay);
}

void WebRequest::DoStart(BundleCallback callback) {
    const BundleConfiguration conf = Configuration();
    path = conf.bgabpath;
    bundleName = RemoveAll(conf.bgabbundleName, ".bundle");
    const bool fromPackage = conf.bgabStreamingAssets;
    assetBundle = nullptr;
    coroutine = {};
    request = UrlRequest();
    onCall = std::move(callback);
    if (path.empty()) {
        Call(nullptr);
        return;
    }

    // The address comes from the remote configuration: it may not make the device read
    // what the content server's own address would not.
    if (!fromPackage) {
        const AddressVerdict verdict = CheckRemoteAddress(path, conf.contentServer);
        if (!verdict.accepted) {
            Log::Error("Bundle address refused. " + path + " : " + verdict.reason);
            GiveUp();
            return;
        }
    }
    name = Files::GetFileName(path);
    // The file name comes from the remote configuration and names files in two
    // folders: one that would leave them (or name no file at all) ends the fetch.
    try {
        copyPath = Files::SafeJoin(Application::DataFolder(), name);
        if (fromPackage) path_streamAsset = Files::SafeJoin(Files::Combine(Application::PackageFolder(), "AssetBundles"), name);
    } catch (const Error& e) {
        Log::Error("Bundle file name refused. " + path + " : " + e.what());
        GiveUp();
        return;
    }
    const std::string stored = Service<SettingsStore>().GetString(kVersionKeyPrefix + name);

    if (fromPackage) {
        coroutine = StartCoroutine(DownloadFromStreamingAssetsAndroid());
        return;
    }
    if (!stored.empty() && Files::DirectoryExists(Application::DataFolder()) && Files::FileExists(copyPath)) {
        Log::Info("缓存中加载AB：" + copyPath);
        DownloadFromLocal(copyPath);
        return;
    }
    coroutine = StartCoroutine(DownloadFromWebAsyncAndroid());
}

Routine WebRequest::DownloadFromWebAsyncAndroid() { return Fetch(path, true); }

// The package copy is stored and its key written as for a download, although the
// package is read again at every start while the configuration asks for it.
Routine WebRequest::DownloadFromStreamingAssetsAndroid() { return Fetch(path_streamAsset, false); }

Routine WebRequest::Fetch(std::string source, bool fromContentServer) {
    // A bundle the data folder has no room for is fetched once more into memory only.
    bool inMemory = false;
    for (bool whole = false;; whole = true) {
        request = UrlRequest::Get(source);
        // An interrupted download is continued from its partial file beside the copy.
        if (fromContentServer && !inMemory) request.ResumeInto(PartialFileFor(copyPath));
        co_await request.Send();
        if (request.Result() != RequestResult::Success && request.NoSpace() && !inMemory) {
            Log::Warning("no room in the data folder for " + name + ": " + request.Error() + "; fetching it again into memory");
            inMemory = true;
            continue;
        }
        if (request.Result() != RequestResult::Success) {
            Log::Error("ERROR/" + std::string(RequestResultName(request.Result())) + " PATH/" + source);
            FailCB();
            co_return;
        }
        if (request.Data().empty()) {
            Log::Error("Bundle response without bytes. PATH/" + source);
            GiveUp();
            co_return;
        }
        const std::uint64_t resumedAt = request.ResumedAt();
        if (resumedAt > 0)
            Log::Info("resumed at " + std::to_string(resumedAt) + " of " + std::to_string(request.TotalBytes()) +
                      " bytes");
        if (!fromContentServer) break;
        // The package is the application's own; what comes from elsewhere must be the
        // release's. A refused bundle is neither stored nor opened, and not worth a retry,
        // unless it was continued from disk, where it may have been damaged: then it is
        // fetched once more from its first byte.
        const IndexVerdict verdict =
            CheckIndexedFile(Configuration().releaseIndex.get(), BundleEntry(name), request.Data());
        if (verdict.accepted) break;
        if (resumedAt > 0 && !whole) {
            Log::Warning("resumed download of " + name + " failed its check; downloading it whole");
            continue;
        }
        Log::Error("release check failed: " + BundleEntry(name) + ": " + verdict.reason + " PATH/" + source);
        GiveUp();
        co_return;
    }
    // Replaced atomically, so an earlier copy never has to be deleted first and a
    // crash cannot leave a torn bundle under the name the key vouches for.
    // The bundle is optional: one the data folder cannot take (full, read-only) is
    // opened from memory this time and not kept, and its key is left as it was.
    try {
        Files::WriteAllBytes(copyPath, request.Data());
        Service<SettingsStore>().SetString(kVersionKeyPrefix + name, Configuration().bgabbundleName);
    } catch (const Error& e) {
        Log::Warning(std::string("the background animation is not kept in the data folder: ") + e.what());
    }

    auto opening = Bundle::LoadFromMemoryAsync(Bytes(request.Data()));
    co_await opening.Wait();
    std::shared_ptr<Bundle> bundle = opening.Result();
    if (!bundle) Log::Error("Bundle LoadFromMemory failed. " + source);
    Deliver(std::move(bundle));
}

Routine WebRequest::DownloadFromStreamingAssetsIOS() {
    std::shared_ptr<Bundle> bundle = Bundle::LoadFromFile(path_streamAsset);
    if (!bundle) {
        Log::Error("Bundle LoadFromFile failed. " + path_streamAsset);
        Call(nullptr);
        co_return;
    }
    Deliver(std::move(bundle));
}

void WebRequest::Deliver(std::shared_ptr<Bundle> bundle) {
    if (!bundle) {
        Call(nullptr);
        return;
    }
    assetBundle = std::move(bundle);
    // Released meanwhile: nobody is told, and nothing instantiated from it yet.
    if (path.empty()) {
        assetBundle->Unload(false);
        assetBundle = nullptr;
    }
    // Before the callback, which may start this fetcher again with a request of its own.
    request = UrlRequest();
    Call(assetBundle);
}

void WebRequest::DownloadFromLocal(const std::string& localPath) {
    if (localPath.empty()) return;
    // With a release index the copy is read and checked before it is opened; one that
    // does not match counts as a copy that does not open.
    const std::shared_ptr<const ReleaseIndex> index = Configuration().releaseIndex;
    if (index) {
        try {
            Bytes bytes = Files::ReadAllBytes(localPath);
            const IndexVerdict verdict = CheckIndexedFile(index.get(), BundleEntry(name), bytes);
            if (verdict.accepted)
                assetBundle = Bundle::LoadFromMemory(std::move(bytes));
            else
                Log::Error("release check failed: " + BundleEntry(name) + ": " + verdict.reason);
        } catch (const Error& e) {
            Log::Error(e.what());
        }
    } else {
        assetBundle = Bundle::LoadFromFile(localPath);
    }
    if (!assetBundle) {
        // With the key cleared the new start goes to the web (or the package); it is
        // not counted as a retry.
        Service<SettingsStore>().SetString(kVersionKeyPrefix + name, "");
        Log::Error("Bundle LoadFromFile failed. " + localPath);
        DoStart(onCall);
        return;
    }
    request = UrlRequest();
    Call(assetBundle);
}

void WebRequest::FailCB() {
    if (retryCor) {
        StopCoroutine(retryCor);
        retryCor = {};
    }
    if (IsRetriableError(request) && currentRetry < maxRetries) {
        // The budget is never refilled: it covers every start of this object.
        ++currentRetry;
        DoStart(onCall);
        return;
    }
    GiveUp();
}

void WebRequest::GiveUp() {
    retryCor = {};
    path.clear();
    coroutine = {};
    request = UrlRequest();
    assetBundle = nullptr;
    Call(nullptr);
}

bool WebRequest::IsRetriableError(const UrlRequest& failed) {
    return IsRetriableError(failed.Result(), failed.ResponseCode());
}

bool WebRequest::IsRetriableError(RequestResult result, long responseCode) {
    // First rule that applies.
    if (result == RequestResult::ConnectionError) return true;
    if (responseCode <= 0) return false;
    if (responseCode == 401 || responseCode == 403 || responseCode == 404) return false;
    if (responseCode >= 500) return true;
    if (responseCode == 408) return true;
    return false;
}

void WebRequest::Call(std::shared_ptr<Bundle> bundle) {
    BundleCallback callback = std::exchange(onCall, nullptr);
    if (callback) callback(std::move(bundle));
}

void WebRequest::Destory(bool unloadAllLoadedObjects) {
    if (coroutine) {
        StopCoroutine(coroutine);
        coroutine = {};
    }
    request = UrlRequest();
    if (assetBundle) {
        assetBundle->Unload(unloadAllLoadedObjects);
        assetBundle = nullptr;
    }
    path.clear();
    onCall = nullptr;
}

}  // namespace bs
