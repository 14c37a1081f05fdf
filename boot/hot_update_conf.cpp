// The first stage: the remote configuration for the running application version.
#include <utility>

#include "boot/load_dll.h"
#include "fetch/release_index.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/web_request.h"

namespace bs {

void LoadDll::LoadHotFixConf(StageCallback callback) {
    LoadingScreen().RefreshProgress(0.1f, "加载配置");
    // CDN ends in "/", so the path carries two slashes before GameConf; servers and
    // caches have always been asked for it that way, so it is sent as built.
    std::string url = CDN() + "/GameConf/hotUpdateConf_" + Application::Version() + ".json";
    StartCoroutine(HttpsGetRequestString(
        std::move(url),
        [this, callback](const std::string& text) {
            // A refused configuration ends the sequence as a failed fetch of it does.
            if (!IndexAccepts(ConfigurationEntry(Application::Version()), BytesOf(text))) {
                StopAllCoroutines();
                StartGame(false);
                return;
            }
            // Replaced as a whole: keys missing from this run's text reset their fields.
            hotUpdateData = ReadJson<HotUpdateData>(text, "hotUpdateConf");
            Log::Info("HotUpdateData Version:" + TextOrEmpty(hotUpdateData.version));
            if (callback) callback();
        },
        [this](const std::string&) {
            StopAllCoroutines();
            StartGame(false);
        }));
}

Routine LoadDll::HttpsGetRequestString(std::string url, TextSuccess succCall, TextFailure failCall) {
    // A local of the frame: released on every way out, also when a callback raises or
    // the routine is stopped while it waits.
    auto request = UrlRequest::Get(std::move(url), BodyKind::Document);
    co_await request.Send();
    if (request.Result() == RequestResult::Success) {
        std::string text = request.Text();
        request.Release();
        if (succCall) succCall(text);
    } else {
        std::string message = "connectError " + request.Error() + request.Url();
        request.Release();
        if (failCall) failCall(message);
    }
}

}  // namespace bs
