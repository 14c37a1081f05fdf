#pragma once
// The background-animation bundle fetcher. One start (DoStart) takes the bundle named
// by the remote configuration from the package folder, from the copy cached in the
// data folder, or from its web address, and hands it, open, to the callback; every
// fetched bundle is also stored in the data folder. Failures that may pass (no
// connection, a server error, a time-out) start the fetch again at once, within a
// budget that covers the object's whole life; when it gives up the callback receives
// nothing. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fetch/release_index.h"
#include "platform/bundle.h"
#include "platform/component.h"
#include "platform/routine.h"
#include "platform/template.h"
#include "platform/url_request.h"

namespace bs {

// What the fetcher reads of the remote configuration, at every start, so a retry sees
// what is current. The loader above provides it; the fetcher never includes the loader.
struct BundleConfiguration {
    std::string bgabpath;
    std::string bgabbundleName;
    bool bgabStreamingAssets = false;
    // The content server's base address, which bgabpath must keep to.
    std::string contentServer;
    // The release index the loader accepted; nullptr when the package has no release
    // key. With one, a downloaded or cached bundle is opened only when it matches.
    std::shared_ptr<const ReleaseIndex> releaseIndex;
};

class WebRequest : public Component {
public:
    using BundleCallback = std::function<void(std::shared_ptr<Bundle>)>;
    // Raises when there is no configuration to read (no loader in the scene).
    using ConfigurationSource = std::function<BundleConfiguration()>;

    // Where every fetcher reads its configuration from; class-wide, set once at start.
    static void SetConfigurationSource(ConfigurationSource source);

    // ---- state, in declaration order ----
    std::string path;
    std::string bundleName;
    std::string path_streamAsset;
    std::shared_ptr<Bundle> assetBundle;
    RoutineHandle coroutine;
    UrlRequest request;
    BundleCallback onCall;
    std::string name;
    std::string copyPath;
    std::int32_t maxRetries = 3;
    float baseDelay = 2;
    std::int32_t currentRetry = 0;
    RoutineHandle retryCor;

    // Starts a fetch. The callback runs at most once for it, with the open bundle or
    // with nothing, possibly before this returns; never once Destory was called.
    // Must not be called while a fetch still waits on its request.
    void DoStart(BundleCallback callback);
    // Stops any fetch and releases the bundle; with unloadAllLoadedObjects the objects
    // instantiated from it are destroyed too. Safe at any time.
    void Destory(bool unloadAllLoadedObjects);
    bool isActive() const { return !path.empty(); }

    void Fields(FieldVisitor& v) override;

private:
    friend class WebRequestTestAccess;

    Routine DownloadFromWebAsyncAndroid();
    Routine DownloadFromStreamingAssetsAndroid();
    // The iOS form of the package read: the package is a plain folder there, so the
    // bundle is opened straight from its file. DoStart does not use it.
    Routine DownloadFromStreamingAssetsIOS();
    void DownloadFromLocal(const std::string& localPath);
    void FailCB();
    void GiveUp();

    // The rule table: which failed outcomes are worth another try.
    static bool IsRetriableError(const UrlRequest& failed);
    static bool IsRetriableError(RequestResult result, long responseCode);

    // Reads `source` (the web address or the package path), stores the copy and opens
    // the bundle; `source` only changes what is read and what the error line names.
    Routine Fetch(std::string source, bool fromContentServer);
    // Hands the opened bundle (or nothing) to the callback, unless the fetcher was
    // released while the bundle was being opened.
    void Deliver(std::shared_ptr<Bundle> bundle);
    // Runs the callback once: it is taken out first, so a callback that starts the
    // fetcher again keeps its own new callback.
    void Call(std::shared_ptr<Bundle> bundle);
};

}  // namespace bs
