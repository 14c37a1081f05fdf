/*
 * Passes the animation template from the fetched bundle to the loading screen, then continues the
 * boot chain.
 */
#include "boot/splash_animation.h"

#include <memory>
#include <utility>

#include "boot/boot_context.h"
#include "fetch/web_request.h"
#include "loading_screen/ui_loader.h"
#include "platform/bundle.h"

namespace bs {

namespace {

constexpr const char* kAnimationAsset = "BGAnimation.prefab";

}  // namespace

void LoadBgAni(BootContext& boot, StageCallback callback) {
    WebRequest* fetcher = boot.bgABWebRequest.Get();
    if (!fetcher) {
        if (callback) callback();
        return;
    }
    fetcher->DoStart([callback](std::shared_ptr<Bundle> bundle) {
        // Without a bundle the template is null, and RefreshBGAnimation is still called with it.
        std::shared_ptr<const Template> animation = bundle ? bundle->LoadTemplate(kAnimationAsset) : nullptr;
        BootContext::LoadingScreen().RefreshBGAnimation(std::move(animation));
        // Called last, so the next stage starts after the screen has received its animation.
        if (callback) callback();
    });
}

}  // namespace bs
