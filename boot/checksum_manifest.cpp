// The checksum-manifest stage: reads "dll_" + version + ".json" into `md5`, from the
// package folder when the configured version is the one shipped, else from the content
// server. The next stages start from inside the success handling, so that handling is
// guarded: whatever they raise before their first wait ends the boot sequence here,
// with the loader's routines stopped.
#include <exception>
#include <string>
#include <utility>

#include "boot/load_dll.h"
#include "fetch/release_index.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/web_request.h"

namespace bs {

namespace {

// Runs work, and on any raised error logs it and runs onError instead of passing it on.
template <class Work, class OnError>
void Guarded(Work&& work, OnError&& onError) {
    try {
        work();
        return;
    } catch (const std::exception& e) {
        Log::Error(e.what());
    } catch (...) {
        Log::Error("unknown error raised while reading the checksum manifest");
    }
    onError();
}

}  // namespace

void LoadDll::LoadDllMd5(StageCallback callback) {
    // Ordinal comparison; an absent version never equals the application's.
    if (SameText(hotUpdateData.version, Application::Version())) {
        const std::string path =
            Application::PackageFolder() + "/" + "Android" + "/dll_" + *hotUpdateData.version + ".json";
        StartCoroutine(LoadStreamingAssetsPathMD5Android(
            path,
            [callback] {
                LoadingScreen().RefreshProgress(0.05f, "MD5加载");
                if (callback) callback();
            },
            [this] {
                StopAllCoroutines();
                StartGame(false);
            }));
        return;
    }
    // CDN ends in "/", so nothing is put between it and "HotUpdate".
    const std::string url = CDN() + "HotUpdate/dll_" + TextOrEmpty(hotUpdateData.version) + ".json";
    StartCoroutine(HttpsGetRequestString(
        url,
        [this, callback, url](const std::string& text) {
            // Refused before anything of it is shown or read, as a failed download.
            if (!IndexAccepts(ManifestEntry(TextOrEmpty(hotUpdateData.version)), BytesOf(text))) {
                StopAllCoroutines();
                StartGame(false);
                return;
            }
            LoadingScreen().RefreshProgress(0.05f, "MD5加载");
            Guarded(
                [&] {
                    // md5 is assigned only once the whole text has been read, so a bad
                    // manifest leaves the earlier one in place.
                    md5 = ReadJsonDictionary(text, url);
                    if (callback) callback();
                },
                [this] {
                    StopAllCoroutines();
                    StartGame(false);
                });
        },
        // The failure's message is not logged: a missing manifest ends the sequence quietly.
        [this](const std::string&) {
            StopAllCoroutines();
            StartGame(false);
        }));
}

Routine LoadDll::LoadStreamingAssetsPathMD5Android(std::string path, StageCallback succCallBack,
                                                   StageCallback failCallBack) {
    Log::Info("LoadStreamingAssetsPathMD5Android：" + path);
    auto request = UrlRequest::Get(path, BodyKind::Document);
    co_await request.Send();
    if (request.Result() != RequestResult::Success) {
        Log::Error(request.Error());
        if (failCallBack) failCallBack();
        co_return;
    }
    Guarded(
        [&] {
            md5 = ReadJsonDictionary(request.Text(), path);
            request.Release();
            if (succCallBack) succCallBack();
        },
        [&] {
            request.Release();
            if (failCallBack) failCallBack();
        });
}

}  // namespace bs
