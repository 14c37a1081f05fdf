#include "boot/splash_logo.h"

#include <memory>
#include <string>
#include <utility>

#include "boot/boot_context.h"
#include "fetch/release_index.h"
#include "fetch/remote_address.h"
#include "loading_screen/ui_loader.h"
#include "platform/log.h"
#include "platform/picture.h"
#include "platform/texture_request.h"

namespace bs {

namespace {

// Whether the logo's body may be decoded: with a release index, only the one it names.
// A refused logo is never decoded; like a failed download it leaves the logo hidden.
bool LogoAccepted(const BootContext& boot, const TextureRequest& request) {
    if (request.Result() != RequestResult::Success) return true;
    const IndexVerdict verdict = CheckIndexedFile(boot.releaseIndex.get(), kLogoEntry, request.Body());
    if (!verdict.accepted) Log::Error(std::string("release check failed: ") + kLogoEntry + ": " + verdict.reason);
    return verdict.accepted;
}

// A routine of the loader, so stopping the loader's routines abandons the logo too.
Routine FetchLogo(BootContext& boot, std::string url, StageCallback callback) {
    auto request = TextureRequest::Get(url);
    co_await request.Send();
    if (!LogoAccepted(boot, request)) {
        // The release check has logged it.
    } else if (std::shared_ptr<Texture> texture = request.GetTexture()) {
        // A body that does not decode is no better than no answer: the logo stays hidden.
        auto sprite = Picture::FromTexture(std::move(texture), Vector2{0, 0}, 1.0f);
        boot.logoSprite = sprite;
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

void LoadLogo(BootContext& boot, StageCallback callback) {
    if (!boot.hotUpdateData.logo) {
        if (callback) callback();
        return;
    }
    // The configuration's own cdn field, not the content server's base address; so it
    // is held to what the content server's address allows, like any remote address.
    std::string url = ContentLayout::LogoAddress(TextOrEmpty(boot.hotUpdateData.cdn));
    if (const AddressVerdict verdict = CheckRemoteAddress(url, boot.layout.ContentServer()); !verdict.accepted) {
        Log::Error("logo address refused: " + url + " : " + verdict.reason);
        if (callback) callback();
        return;
    }
    boot.Start(FetchLogo(boot, std::move(url), std::move(callback)));
}

}  // namespace bs
