#include "boot/splash_logo.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "boot/boot_context.h"
#include "fetch/kept_copy.h"
#include "fetch/release_index.h"
#include "fetch/remote_address.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/picture.h"
#include "platform/url_request.h"
#include "platform/worker.h"

namespace bs {

namespace {

constexpr long kNotModified = 304;

// The logo's address, or empty (and the line logged) when it may not be fetched.
std::string LogoAddressOf(const BootContext& boot) {
    // The configuration's own cdn field, not the content server's base address; so it
    // is held to what the content server's address allows, like any remote address.
    std::string url = ContentLayout::LogoAddress(TextOrEmpty(boot.hotUpdateData.cdn));
    if (const AddressVerdict verdict = CheckRemoteAddress(url, boot.layout.ContentServer()); !verdict.accepted) {
        Log::Error("logo address refused: " + url + " : " + verdict.reason);
        return {};
    }
    return url;
}

// Where the logo is kept with its validators; empty without a data folder.
std::string KeptLogo() {
    return Files::DirectoryExists(Application::DataFolder()) ? ContentLayout::LogoKeptCopy() : std::string();
}

// The logo's bytes checked and decoded, on a worker: with a release index, only the
// picture it names is decoded.
struct CheckedLogo {
    Bytes bytes;
    std::shared_ptr<Texture> texture;
    std::string refused;      // the release check's reason
    std::string decodeError;  // why bytes that passed it did not decode
};

CheckedLogo CheckAndDecode(Bytes bytes, const std::shared_ptr<const ReleaseIndex>& index) {
    CheckedLogo logo;
    const IndexVerdict verdict = CheckIndexedFile(index.get(), kLogoEntry, bytes);
    if (!verdict.accepted) {
        logo.refused = verdict.reason;
    } else {
        auto texture = std::make_shared<Texture>(0, 0);
        if (texture->LoadImage(bytes, &logo.decodeError)) logo.texture = std::move(texture);
    }
    logo.bytes = std::move(bytes);
    return logo;
}

void ShowLogo(BootContext& boot, std::shared_ptr<Texture> texture) {
    auto sprite = Picture::FromTexture(std::move(texture), Vector2{0, 0}, 1.0f);
    boot.logoSprite = sprite;
    UILoader* screen = UILoader::Instance();
    if (screen && screen->logo) {
        screen->logo->gameObject().SetActive(true);
        screen->logo->sprite = sprite;
    }
}

// Written on a worker; the boot does not wait for it. A copy that cannot be written
// only costs the next start a download.
void KeepLogo(const std::string& kept, Bytes bytes, Validators validators) {
    if (kept.empty()) return;
    WorkerTaskPoster()([kept, bytes = std::move(bytes), validators = std::move(validators)] {
        try {
            KeepCopy(kept, bytes, validators);
        } catch (const std::exception&) {
            ForgetKeptCopy(kept);
        }
    });
}

// A routine of the loader, so stopping the loader's routines abandons the logo too.
// With a kept copy, the logo is asked for only if it changed; a 304 shows the kept
// copy once it passed the checks a download passes. A kept copy that fails them is
// forgotten and the logo downloaded whole.
Routine FetchLogo(BootContext& boot, std::string url, std::string kept, StageCallback callback) {
    for (bool first = true;; first = false) {
        const std::optional<Validators> validators = first && !kept.empty() ? KeptValidators(kept) : std::nullopt;
        // The request is a local of the frame, so it is released on every way out. The
        // one asked ahead was asked as this one is.
        UrlRequest request = first ? boot.fetches.TakeAhead(url) : UrlRequest::Get(url);
        if (validators) request.Revalidate(validators->etag, validators->lastModified);
        co_await request.Send();
        const bool unchanged = first && !kept.empty() && request.ResponseCode() == kNotModified;
        if (!unchanged && request.Result() != RequestResult::Success) {
            Log::Error("logo not loaded: " + std::string(RequestResultName(request.Result())) + " " + request.Error() +
                       " " + request.Url());
            break;
        }
        const Validators answered{request.ETag(), request.LastModified()};
        std::optional<Bytes> body;
        if (!unchanged) body = request.TakeData();
        request.Release();
        auto job = RunOnWorker([kept, body = std::move(body), index = boot.releaseIndex]() mutable {
            return CheckAndDecode(body ? std::move(*body) : Files::ReadAllBytes(kept), index);
        });
        co_await job.Wait();
        std::optional<CheckedLogo> logo;
        std::string failed;
        try {
            logo = job.TakeResult();
        } catch (const std::exception& e) {
            failed = e.what();
        }
        if (logo && !logo->refused.empty()) failed = "release check failed: " + logo->refused;
        else if (logo && !logo->texture) failed = logo->decodeError;
        if (unchanged && !failed.empty()) {
            Log::Warning(std::string("kept copy of ") + kLogoEntry + " failed its check (" + failed +
                         "); downloading it whole");
            ForgetKeptCopy(kept);
            continue;
        }
        if (!failed.empty()) {
            // A refused logo is never decoded; like a body that does not decode, or no
            // answer at all, it leaves the logo hidden. The copy kept for an earlier one
            // no longer stands for what the server holds.
            if (logo && !logo->refused.empty())
                Log::Error(std::string("release check failed: ") + kLogoEntry + ": " + logo->refused);
            else
                Log::Error("logo not loaded: " + std::string(RequestResultName(RequestResult::Success)) + " " + failed +
                           " " + url);
            ForgetKeptCopy(kept);
            break;
        }
        if (!unchanged) KeepLogo(kept, std::move(logo->bytes), answered);
        ShowLogo(boot, std::move(logo->texture));
        break;
    }
    if (callback) callback();
}

}  // namespace

void AskLogoAhead(BootContext& boot) {
    if (!boot.hotUpdateData.logo) return;
    // Checked again, and logged, by the stage; asked only when the stage will ask.
    std::string url = ContentLayout::LogoAddress(TextOrEmpty(boot.hotUpdateData.cdn));
    if (!CheckRemoteAddress(url, boot.layout.ContentServer()).accepted) return;
    const std::string kept = KeptLogo();
    const std::optional<Validators> validators = kept.empty() ? std::nullopt : KeptValidators(kept);
    boot.fetches.AskAhead(url, {}, validators ? validators->etag : std::string(),
                          validators ? validators->lastModified : std::string());
}

void LoadLogo(BootContext& boot, StageCallback callback) {
    if (!boot.hotUpdateData.logo) {
        if (callback) callback();
        return;
    }
    std::string url = LogoAddressOf(boot);
    if (url.empty()) {
        if (callback) callback();
        return;
    }
    boot.Start(FetchLogo(boot, std::move(url), KeptLogo(), std::move(callback)));
}

}  // namespace bs
