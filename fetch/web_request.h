#pragma once
// PLACEHOLDER of the background-animation bundle fetcher. It holds the fields the
// scene and the loader see, and fetches nothing yet: DoStart answers "no bundle" at
// once and Destory has nothing to release. The real fetcher (package folder, data-
// folder cache, web with a bounded retry) replaces this file's behaviour.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/template.h"

namespace bs {

class Bundle;

class WebRequest : public Component {
public:
    using BundleCallback = std::function<void(std::shared_ptr<Bundle>)>;

    std::string path;
    std::string bundleName;
    std::string path_streamAsset;
    std::shared_ptr<Bundle> assetBundle;
    RoutineHandle coroutine;
    BundleCallback onCall;
    std::string name;
    std::string copyPath;
    std::int32_t maxRetries = 3;
    float baseDelay = 2;
    std::int32_t currentRetry = 0;
    RoutineHandle retryCor;

    // Placeholder: calls back with no bundle before returning.
    void DoStart(BundleCallback callback);
    // Placeholder: there is never a fetch or a bundle to release.
    void Destory(bool unloadAllLoadedObjects);
    bool isActive() const { return !path.empty(); }

    void Fields(FieldVisitor& v) override {
        v.Field("maxRetries", maxRetries);
        v.Field("baseDelay", baseDelay);
    }
};

}  // namespace bs
