// The splash stages of the boot sequence: the background animation right after the
// configuration, then (after the manifest) the display switches with the background
// picture, and the logo. None of them can end the sequence: a fetch that fails counts
// as done and the stage calls back.
#include <memory>
#include <string>
#include <utility>

#include "boot/load_dll.h"
#include "fetch/release_index.h"
#include "fetch/remote_address.h"
#include "fetch/web_request.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/picture.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/texture_request.h"

namespace bs {

namespace {

constexpr const char* kBackgroundKey = "aotbgpath";
constexpr const char* kAnimationAsset = "BGAnimation.prefab";

// Whether the logo's body may be decoded: with a release index, only the one it names.
// A refused logo is never decoded; like a failed download it leaves the logo hidden.
bool LogoAccepted(const LoadDll* loader, const TextureRequest& request) {
    if (!loader || request.Result() != RequestResult::Success) return true;
    const IndexVerdict verdict = CheckIndexedFile(loader->AcceptedReleaseIndex().get(), kLogoEntry, request.Body());
    if (!verdict.accepted) Log::Error(std::string("release check failed: ") + kLogoEntry + ": " + verdict.reason);
    return verdict.accepted;
}

// A routine of the loader, so stopping the loader's routines abandons the logo too.
Routine FetchLogo(Ref<LoadDll> loader, std::string url, StageCallback callback) {
    auto request = TextureRequest::Get(url);
    co_await request.Send();
    if (!LogoAccepted(loader.Get(), request)) {
        // The release check has logged it.
    } else if (std::shared_ptr<Texture> texture = request.GetTexture()) {
        // A body that does not decode is no better than no answer: the logo stays hidden.
        auto sprite = Picture::FromTexture(std::move(texture), Vector2{0, 0}, 1.0f);
        if (LoadDll* owner = loader.Get()) owner->logoSprite = sprite;
        UILoader* screen = UILoader::Instance();
        if (screen && screen->logo) {
            screen->logo->gameObject().SetActive(true);
            screen->logo->sprite = sprite;
        }
    } else {
        const std::string& why = request.DecodeError().empty() ? request.Error() : request.DecodeError();
        Log::Error("logo not loaded: " + std::string(RequestResultName(request.Result())) + " " + why + " " +
                   request.Url());
    }
    if (callback) callback();
    request.Release();
}

}  // namespace

void LoadDll::LoadBgAni(StageCallback callback) {
    WebRequest* fetcher = bgABWebRequest.Get();
    if (!fetcher) {
        if (callback) callback();
        return;
    }
    fetcher->DoStart([callback](std::shared_ptr<Bundle> bundle) {
        std::shared_ptr<const Template> animation = bundle ? bundle->LoadTemplate(kAnimationAsset) : nullptr;
        LoadingScreen().RefreshBGAnimation(std::move(animation));
        if (callback) callback();
    });
}

void LoadDll::LoadBg(StageCallback callback) {
    UILoader& screen = LoadingScreen();
    screen.SetSlider(hotUpdateData.hideSlider == 0);
    screen.SetLockTips(TextOrEmpty(hotUpdateData.lockLoaderTips));
    screen.SetHealActive(hotUpdateData.hideHealTips == 0);

    const std::string stored = Service<SettingsStore>().GetString(kBackgroundKey);
    const std::string bgPath = TextOrEmpty(hotUpdateData.bgPath);
    if (bgPath.empty()) {
        if (callback) callback();
        return;
    }
    if (bgPath == stored) {
        // Shown once the file read completes; the sequence does not wait for it. A copy
        // that is gone, cannot be read or does not decode counts as never downloaded:
        // it is fetched again, and shown when it arrives.
        screen.CheckBlackBG(
            [loader = Ref<LoadDll>(this), bgPath](bool shown) {
                if (shown) return;
                if (LoadDll* owner = loader.Get()) {
                    Log::Warning("cached background unusable, downloading it again: " + bgPath);
                    owner->DownloadBackground(bgPath, nullptr);
                }
            },
            PictureCheck(bgPath));
        if (callback) callback();
        return;
    }
    DownloadBackground(bgPath, std::move(callback));
}

void LoadDll::DownloadBackground(const std::string& bgPath, StageCallback callback) {
    // The name comes from the remote configuration and becomes a data-folder file: one
    // that would leave the folder is a failed download, checked before any traffic.
    try {
        Files::SafeJoin(Application::DataFolder(), bgPath);
    } catch (const Error& e) {
        Log::Error(std::string("background picture refused: ") + e.what());
        if (callback) callback();
        return;
    }
    const std::string url = CDN() + "StreamingAssets/" + bgPath;
    if (const AddressVerdict verdict = CheckRemoteAddress(url, CDN()); !verdict.accepted) {
        Log::Error("background picture address refused: " + url + " : " + verdict.reason);
        if (callback) callback();
        return;
    }
    Log::Info("加载BG Path:" + url);
    StartCoroutine(DownloadChecked(
        PictureEntry(bgPath), bgPath, bgPath, url,
        [this, callback](const std::string&, const std::string& fileName, const Bytes&) {
            Service<SettingsStore>().SetString(kBackgroundKey, fileName);
            LoadingScreen().CheckBlackBG(nullptr, PictureCheck(fileName));
            if (callback) callback();
        },
        // The download logged its failure; the old picture and key stay.
        [callback](const Bytes*) {
            if (callback) callback();
        },
        false));
}

std::function<std::string(const Bytes&)> LoadDll::PictureCheck(const std::string& bgPath) const {
    if (!releaseIndex_) return nullptr;
    return [index = releaseIndex_, entry = PictureEntry(bgPath)](const Bytes& bytes) {
        const IndexVerdict verdict = CheckIndexedFile(index.get(), entry, bytes);
        return verdict.accepted ? std::string() : "release check failed: " + entry + ": " + verdict.reason;
    };
}

void LoadDll::LoadLogo(StageCallback callback) {
    if (!hotUpdateData.logo) {
        if (callback) callback();
        return;
    }
    // The configuration's own cdn field, not the content server's base address; so it
    // is held to what the content server's address allows, like any remote address.
    std::string url = TextOrEmpty(hotUpdateData.cdn) + "StreamingAssets/game_logo.png";
    if (const AddressVerdict verdict = CheckRemoteAddress(url, CDN()); !verdict.accepted) {
        Log::Error("logo address refused: " + url + " : " + verdict.reason);
        if (callback) callback();
        return;
    }
    StartCoroutine(FetchLogo(Ref<LoadDll>(this), std::move(url), std::move(callback)));
}

}  // namespace bs
