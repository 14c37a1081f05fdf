#include "boot/splash_background.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "boot/boot_context.h"
#include "fetch/kept_copy.h"
#include "fetch/kept_copy_read.h"
#include "fetch/release_index.h"
#include "fetch/remote_address.h"
#include "loading_screen/ui_loader.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace bs {

namespace {

constexpr const char* kBackgroundKey = "aotbgpath";

// The release check of the cached background picture, for the loading screen.
std::function<std::string(const Bytes&)> PictureCheck(const BootContext& boot, const std::string& bgPath) {
    if (!boot.releaseIndex) return nullptr;
    return [index = boot.releaseIndex, entry = PictureEntry(bgPath)](const Bytes& bytes) {
        const IndexVerdict verdict = CheckIndexedFile(index.get(), entry, bytes);
        return verdict.accepted ? std::string() : "release check failed: " + entry + ": " + verdict.reason;
    };
}

// The address of the background download, or the error line that refuses it.
struct BackgroundAddress {
    std::string url;
    std::string refused;
};

BackgroundAddress BackgroundAddressOf(const BootContext& boot, const std::string& bgPath) {
    // The name comes from the remote configuration and becomes a data-folder file: one
    // that would leave the folder is a failed download, checked before any traffic.
    try {
        ContentLayout::DataFile(bgPath);
    } catch (const Error& e) {
        return {{}, std::string("background picture refused: ") + e.what()};
    }
    std::string url = boot.layout.PictureAddress(bgPath);
    if (const AddressVerdict verdict = CheckRemoteAddress(url, boot.layout.ContentServer()); !verdict.accepted)
        return {{}, "background picture address refused: " + url + " : " + verdict.reason};
    return {std::move(url), {}};
}

void DownloadBackground(BootContext& boot, const std::string& bgPath, StageCallback callback) {
    const BackgroundAddress address = BackgroundAddressOf(boot, bgPath);
    if (!address.refused.empty()) {
        Log::Error(address.refused);
        if (callback) callback();
        return;
    }
    const std::string& url = address.url;
    Log::Info("加载BG Path:" + url);
    boot.Start(boot.fetches.DownloadChecked(
        PictureEntry(bgPath), bgPath, bgPath, url,
        [&boot, callback](const std::string&, const std::string& fileName, const Bytes&) {
            Service<SettingsStore>().SetString(kBackgroundKey, fileName);
            BootContext::LoadingScreen().CheckBlackBG(nullptr, PictureCheck(boot, fileName));
            if (callback) callback();
        },
        // The download logged its failure; the old picture and key stay.
        [callback](const Bytes*) {
            if (callback) callback();
        },
        false, std::nullopt, true));
}

}  // namespace

void AskBackgroundAhead(BootContext& boot) {
    const std::string bgPath = TextOrEmpty(boot.hotUpdateData.bgPath);
    if (bgPath.empty() || bgPath == Service<SettingsStore>().GetString(kBackgroundKey)) return;
    const BackgroundAddress address = BackgroundAddressOf(boot, bgPath);
    if (address.refused.empty())
        boot.fetches.AskFileAhead(PictureEntry(bgPath), bgPath, address.url, false, std::nullopt, true);
}

void LoadBg(BootContext& boot, StageCallback callback) {
    UILoader& screen = BootContext::LoadingScreen();
    screen.SetSlider(boot.hotUpdateData.hideSlider == 0);
    screen.SetLockTips(TextOrEmpty(boot.hotUpdateData.lockLoaderTips));
    screen.SetHealActive(boot.hotUpdateData.hideHealTips == 0);

    const std::string stored = Service<SettingsStore>().GetString(kBackgroundKey);
    const std::string bgPath = TextOrEmpty(boot.hotUpdateData.bgPath);
    if (bgPath.empty()) {
        if (callback) callback();
        return;
    }
    if (bgPath == stored) {
        // Shown once the file read completes; the sequence does not wait for it. A copy
        // that is gone, cannot be read or does not decode counts as never downloaded:
        // it is fetched again, and shown when it arrives.
        screen.CheckBlackBG(
            [runner = boot.Runner(), &boot, bgPath](bool shown) {
                if (shown) return;
                if (runner.Get()) {
                    Log::Warning("cached background unusable, downloading it again: " + bgPath);
                    // Whole: the copy kept for it is the one that failed.
                    if (const std::string kept = KeptCopyPath(bgPath); !kept.empty()) ForgetValidators(kept);
                    // The sequence goes on without it, so this line is how a run (or a
                    // test) knows the new copy is stored.
                    DownloadBackground(boot, bgPath, [bgPath] { Log::Info("background downloaded again: " + bgPath); });
                }
            },
            PictureCheck(boot, bgPath));
        if (callback) callback();
        return;
    }
    DownloadBackground(boot, bgPath, std::move(callback));
}

}  // namespace bs
