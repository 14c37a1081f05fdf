#include "boot/checksum_manifest.h"

#include <exception>
#include <map>
#include <string>
#include <utility>

#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "platform/application.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/url_request.h"
#include "platform/worker.h"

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

// A manifest names every hot-update file, thousands in a large game: it is parsed on a
// worker, so the loading screen keeps its frames meanwhile. The text is the job's own.
WorkerJob<std::map<std::string, std::string>> ParseOnWorker(std::string text, std::string context) {
    return RunOnWorker(
        [text = std::move(text), context = std::move(context)] { return ReadJsonDictionary(text, context); });
}

// The download success handling once the progress is shown: the parse, then, guarded,
// md5 and the next stages. A stop of the loader's routines meanwhile drops the parse.
Routine TakeDownloadedManifest(BootContext& boot, std::string text, std::string url, StageCallback callback) {
    auto parse = ParseOnWorker(std::move(text), url);
    co_await parse.Wait();
    Guarded(
        [&] {
            // md5 is assigned only once the whole text has been read, so a bad
            // manifest leaves the earlier one in place.
            boot.md5 = parse.TakeResult();
            if (callback) callback();
        },
        [&boot] {
            boot.StopAllFetches();
            boot.EndSequence();
        });
}

}  // namespace

void AskManifestAhead(BootContext& boot) {
    if (SameText(boot.hotUpdateData.version, Application::Version())) return;
    boot.fetches.AskDocumentAhead(boot.layout.ManifestAddress(TextOrEmpty(boot.hotUpdateData.version)));
}

void LoadDllMd5(BootContext& boot, StageCallback callback) {
    // Ordinal comparison; an absent version never equals the application's.
    if (SameText(boot.hotUpdateData.version, Application::Version())) {
        const std::string path = ContentLayout::PackageManifestPath(*boot.hotUpdateData.version);
        boot.Start(LoadStreamingAssetsPathMD5Android(
            boot, path,
            [callback] {
                ReportProgress(BootStage::Manifest);
                if (callback) callback();
            },
            [&boot] {
                boot.StopAllFetches();
                boot.EndSequence();
            }));
        return;
    }
    const std::string url = boot.layout.ManifestAddress(TextOrEmpty(boot.hotUpdateData.version));
    boot.Start(boot.fetches.HttpsGetRequestString(
        url,
        [&boot, callback, url](const std::string& text) {
            // Refused before anything of it is shown or read, as a failed download.
            if (!boot.fetches.IndexAccepts(ManifestEntry(TextOrEmpty(boot.hotUpdateData.version)), BytesOf(text))) {
                boot.StopAllFetches();
                boot.EndSequence();
                return;
            }
            ReportProgress(BootStage::Manifest);
            boot.Start(TakeDownloadedManifest(boot, text, url, callback));
        },
        // The failure's message is not logged: a missing manifest ends the sequence quietly.
        [&boot](const std::string&) {
            boot.StopAllFetches();
            boot.EndSequence();
        }));
}

Routine LoadStreamingAssetsPathMD5Android(BootContext& boot, std::string path, StageCallback succCallBack,
                                          StageCallback failCallBack) {
    Log::Info("LoadStreamingAssetsPathMD5Android：" + path);
    auto request = UrlRequest::Get(path, BodyKind::Document);
    co_await request.Send();
    if (request.Result() != RequestResult::Success) {
        Log::Error(request.Error());
        if (failCallBack) failCallBack();
        co_return;
    }
    auto parse = ParseOnWorker(request.Text(), path);
    co_await parse.Wait();
    Guarded(
        [&] {
            boot.md5 = parse.TakeResult();
            request.Release();
            if (succCallBack) succCallBack();
        },
        [&] {
            request.Release();
            if (failCallBack) failCallBack();
        });
}

}  // namespace bs
