#include "boot/boot_context.h"

#include <utility>

#include "loading_screen/ui_loader.h"
#include "platform/error.h"

namespace bs {

BootContext::BootContext(Component& runner, ContentLayout contentLayout)
    : layout(std::move(contentLayout)), fetches(runner, *this), runner_(runner) {}

void BootContext::Start(Routine routine) { runner_.StartCoroutine(std::move(routine)); }

void BootContext::StopAllFetches() { runner_.StopAllCoroutines(); }

void BootContext::EndSequence() const {
    // Nothing runs on: no later stage is started and nothing retries.
}

UILoader& BootContext::LoadingScreen() {
    UILoader* screen = UILoader::Instance();
    if (!screen) throw NullReferenceError("LoadDll: the loading screen (UILoader) is missing from the scene");
    return *screen;
}

std::vector<std::string> BootContext::VersionsInUse() const {
    return {TextOrEmpty(hotUpdateData.version), TextOrEmpty(hotUpdateData.mainversion)};
}

}  // namespace bs
