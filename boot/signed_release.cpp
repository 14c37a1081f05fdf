// The release index stage: with the team's public key in the package, the boot first
// takes the signed index of this application version from the content server, and
// every later stage checks what it fetches against it (fetch/release_index.h holds the
// rules). Without a key this stage does nothing at all: no line, no request.
#include <string>
#include <utility>

#include "boot/load_dll.h"
#include "fetch/release_index.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/web_request.h"

namespace bs {

void LoadDll::LogRefused(const std::string& what, const std::string& reason) {
    Log::Error("release check failed: " + what + ": " + reason);
}

bool LoadDll::IndexAccepts(const std::string& entry, ByteView bytes) const {
    const IndexVerdict verdict = CheckIndexedFile(releaseIndex_.get(), entry, bytes);
    if (!verdict.accepted) LogRefused(entry, verdict.reason);
    return verdict.accepted;
}

void LoadDll::LoadReleaseIndex(StageCallback callback) {
    // The package is the application's own and read-only, so whether it carries a key
    // is the team's decision, not the content server's.
    std::string keyPath = Application::PackageFolder() + "/" + "Android" + "/" + kReleaseKeyFile;
    if (!Files::FileExists(keyPath)) {
        if (callback) callback();
        return;
    }
    // The index of an earlier run is kept until this one accepts its own: a run still in
    // flight beside this one must never find no index and go unchecked.
    LoadingScreen().RefreshProgress(0.1f, "加载配置");
    StartCoroutine(FetchReleaseIndex(std::move(keyPath), std::move(callback)));
}

Routine LoadDll::FetchReleaseIndex(std::string keyPath, StageCallback callback) {
    // Every failure here ends the sequence as a failed configuration fetch does.
    auto end = [this](const std::string& what, const std::string& reason) {
        LogRefused(what, reason);
        StopAllCoroutines();
        StartGame(false);
    };
    const std::string appVersion = Application::Version();
    const std::string indexPath = ReleaseIndexPath(appVersion);
    const std::string signaturePath = ReleaseSignaturePath(appVersion);

    std::string publicKey;
    {
        auto read = UrlRequest::Get(keyPath, BodyKind::Document);
        co_await read.Send();
        if (read.Result() != RequestResult::Success) {
            end(keyPath, "the package's release key cannot be read: " + read.Error());
            co_return;
        }
        publicKey = read.Text();
    }
    Bytes index;
    {
        auto download = UrlRequest::Get(CDN() + indexPath, BodyKind::Document);
        co_await download.Send();
        if (download.Result() != RequestResult::Success) {
            end(indexPath, "not fetched: connectError " + download.Error() + download.Url());
            co_return;
        }
        index = download.TakeData();
    }
    Bytes signature;
    {
        auto download = UrlRequest::Get(CDN() + signaturePath, BodyKind::Document);
        co_await download.Send();
        if (download.Result() != RequestResult::Success) {
            end(signaturePath, "not fetched: connectError " + download.Error() + download.Url());
            co_return;
        }
        signature = download.TakeData();
    }

    SettingsStore& settings = Service<SettingsStore>();
    const std::string stored = settings.GetString(kReleaseSequenceKey);
    const std::optional<std::int64_t> highest = ParseSequence(stored);
    if (!stored.empty() && !highest)
        Log::Warning("release check: the stored sequence \"" + stored + "\" is not a number; taken as none");
    const std::string rollbackTarget = settings.GetString(kReleaseRollbackKey);
    IndexAcceptance acceptance = AcceptReleaseIndex(index, signature, publicKey, appVersion, highest,
                                                    rollbackTarget.empty() ? std::nullopt : std::optional(rollbackTarget));
    if (!acceptance.index) {
        end(indexPath, acceptance.reason);
        co_return;
    }
    const std::int64_t sequence = acceptance.index->sequence;
    // Kept before anything of the release is used: once a device has seen a release,
    // an older one is never taken again, even when this boot fails later.
    if (!highest || sequence > *highest) settings.SetString(kReleaseSequenceKey, std::to_string(sequence));
    Log::Info("release index accepted: " + indexPath + " sequence " + std::to_string(sequence) + " published " +
              acceptance.index->published.value_or(""));
    releaseIndex_ = std::make_shared<const ReleaseIndex>(std::move(*acceptance.index));
    if (callback) callback();
}

}  // namespace bs
