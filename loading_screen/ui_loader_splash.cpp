// The loading screen's pictures: the background picture cached by an earlier start,
// and the background animation.
#include <exception>
#include <utility>

#include "fetch/local_file_read.h"
#include "loading_screen/ossix_animation_controller.h"
#include "loading_screen/splash_resources.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/url_request.h"
#include "platform/worker.h"

namespace bs {

namespace {

constexpr const char* kBackgroundKey = "aotbgpath";
constexpr const char* kBackgroundChild = "BlackBG";
constexpr const char* kOnceAnimation = "idle2";
// The size a phone background is authored at; the decoded picture's own size wins.
constexpr int kBackgroundWidth = 946;
constexpr int kBackgroundHeight = 2048;

}  // namespace

void UILoader::CheckBlackBG(std::function<void(bool)> callback) { CheckBlackBG(std::move(callback), nullptr); }

void UILoader::CheckBlackBG(std::function<void(bool)> callback, BytesCheck check) {
    auto report = [callback](bool shown) {
        if (callback) callback(shown);
    };
    const std::string name = Service<SettingsStore>().GetString(kBackgroundKey);
    if (name.empty()) return report(false);
    // The stored name came from an earlier configuration; it must stay a data-folder file.
    std::string fullPath;
    try {
        fullPath = Files::SafeJoin(Application::DataFolder(), name);
    } catch (const Error& e) {
        Log::Error(std::string("cached background refused: ") + e.what());
        return report(false);
    }
    if (!Files::DirectoryExists(Application::DataFolder()) || !Files::FileExists(fullPath)) return report(false);

    Log::Info("缓存persistentDataPath中加载 background：" + fullPath);
    StartCoroutine(LoadPersistentDataPathWWW(
        fullPath,
        [this, report, fullPath, check = std::move(check)](const Bytes& bytes) {
            if (const std::string refused = check ? check(bytes) : std::string(); !refused.empty()) {
                Log::Error(refused);
                return report(false);
            }
            StartCoroutine(ShowCachedBackground(bytes, fullPath, report));
        },
        [report](const Bytes*) { report(false); }));
}

namespace {

struct DecodedBackground {
    std::shared_ptr<Texture> texture;  // nullptr: it did not decode
    std::string why;
};

}  // namespace

Routine UILoader::ShowCachedBackground(Bytes bytes, std::string fullPath, std::function<void(bool)> report) {
    // A full-screen picture takes milliseconds to decode, which the boot's stages need
    // on the main thread at this moment: a worker decodes it.
    auto job = RunOnWorker([bytes = std::move(bytes)] {
        DecodedBackground decoded;
        auto texture = std::make_shared<Texture>(kBackgroundWidth, kBackgroundHeight);
        if (texture->LoadImage(bytes, &decoded.why)) decoded.texture = std::move(texture);
        return decoded;
    });
    co_await job.Wait();
    DecodedBackground decoded;
    try {
        decoded = job.TakeResult();
    } catch (const std::exception& e) {
        decoded.why = e.what();
    }
    // A file that does not decode would show as an empty picture over the animation;
    // it is left out instead, and the screen stays as it is.
    if (!decoded.texture) {
        Log::Error("cached background does not decode as a picture: " + fullPath + ": " + decoded.why);
        report(false);
        co_return;
    }
    SetBlackBG(Picture::FromTexture(std::move(decoded.texture), Vector2{0.5f, 0.5f}));
    report(true);
}

Routine UILoader::LoadPersistentDataPathWWW(std::string path, BytesSuccess succ, BytesFailure fail) {
    return ReadLocalFile(
        std::move(path),
        [succ = std::move(succ)](Bytes bytes) {
            if (succ) succ(bytes);
        },
        [fail = std::move(fail)] {
            if (fail) fail(nullptr);
        });
}

void UILoader::SetBlackBG(std::shared_ptr<Picture> picture) {
    if (GameObject* background = gameObject().FindChild(kBackgroundChild))
        if (auto* image = background->GetComponent<UIImage>()) image->sprite = std::move(picture);
    if (GameObject* animation = OssixAnimation.Get()) animation->SetActive(false);
}

void UILoader::RefreshBGAnimation(std::shared_ptr<const Template> animationTemplate) {
    std::shared_ptr<const Template> builtIn;
    if (!animationTemplate) animationTemplate = builtIn = LoadResource(kBGAnimationTemplatePath);
    GameObject* instance = nullptr;
    try {
        if (animationTemplate) instance = &Instantiate(*animationTemplate);
    } catch (const std::exception& e) {
        // A bundle's template that cannot be built is an unusable bundle: the built-in
        // animation stands in for it, as it does for a missing one.
        Log::Error(e.what());
        if (!builtIn && (builtIn = LoadResource(kBGAnimationTemplatePath))) instance = &Instantiate(*builtIn);
    }
    OssixAnimation = instance;
    if (!instance) {
        Log::Error("UILoader: no background animation (" + std::string(kBGAnimationTemplatePath) + " is missing)");
        return;
    }
    if (auto* controller = instance->GetComponent<OssixAnimationController>())
        controller->StartPlayInitAniamtion(kOnceAnimation);
    instance->SetParent(&gameObject(), true);
    // Second child: above "BlackBG", below the bar and the texts.
    instance->SetSiblingIndex(1);
    instance->transform().anchoredPosition = Vector2{0, 0};
    instance->transform().localScale = Vector3{1, 1, 1};
}

}  // namespace bs
