#include "boot/signed_release.h"

#include <string>
#include <utility>

#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "fetch/release_index.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/url_request.h"

namespace bs {

namespace {

Routine FetchReleaseIndex(BootContext& boot, std::string keyPath, StageCallback callback);

}  // namespace

void LoadReleaseIndex(BootContext& boot, StageCallback callback) {
    // The package is the application's own and read-only, so whether it carries a key
    // is the team's decision, not the content server's.
    std::string keyPath = ContentLayout::PackageReleaseKeyPath();
    if (!Files::FileExists(keyPath)) {
        if (callback) callback();
        return;
    }
    // The index of an earlier run is kept until this one accepts its own: a run still in
    // flight beside this one must never find no index and go unchecked.
    ReportProgress(BootStage::ReleaseIndex);
    boot.Start(FetchReleaseIndex(boot, std::move(keyPath), std::move(callback)));
}

namespace {

Routine FetchReleaseIndex(BootContext& boot, std::string keyPath, StageCallback callback) {
    // Every failure here ends the sequence as a failed configuration fetch does.
    auto end = [&boot](const std::string& what, const std::string& reason) {
        FetchPrimitives::LogRefused(what, reason);
        boot.StopAllFetches();
        boot.EndSequence();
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
        auto download = UrlRequest::Get(boot.layout.Address(indexPath), BodyKind::Document);
        co_await download.Send();
        if (download.Result() != RequestResult::Success) {
            end(indexPath, "not fetched: connectError " + download.Error() + download.Url());
            co_return;
        }
        index = download.TakeData();
    }
    Bytes signature;
    {
        auto download = UrlRequest::Get(boot.layout.Address(signaturePath), BodyKind::Document);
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
    boot.releaseIndex = std::make_shared<const ReleaseIndex>(std::move(*acceptance.index));
    if (callback) callback();
}

}  // namespace

}  // namespace bs
