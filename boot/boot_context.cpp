#include "boot/boot_context.h"

#include <algorithm>
#include <utility>

#include "boot/code_ahead.h"
#include "loading_screen/ui_loader.h"
#include "platform/error.h"

namespace bs {

BootContext::BootContext(Component& runner, ContentLayout contentLayout)
    : layout(std::move(contentLayout)), fetches(runner, *this), runner_(runner) {
    fetches.DropAlsoWhenCancelled([this] { DropCompiledAhead(*this); });
}

void BootContext::Start(Routine routine) { runner_.StartCoroutine(std::move(routine)); }

void BootContext::StopAllFetches() {
    runner_.StopAllCoroutines();
    fetches.CancelAhead();
}

void BootContext::EndSequence() {
    // Nothing runs on: no later stage is started and nothing retries, and what was asked
    // ahead for the stages after this one is cancelled unread.
    fetches.CancelAhead();
}

UILoader& BootContext::LoadingScreen() {
    UILoader* screen = UILoader::Instance();
    if (!screen) throw NullReferenceError("LoadDll: the loading screen (UILoader) is missing from the scene");
    return *screen;
}

std::vector<std::string> BootContext::VersionsInUse() const {
    std::vector<std::string> versions{TextOrEmpty(hotUpdateData.version), TextOrEmpty(hotUpdateData.mainversion)};
    // The older copies this run's patches apply to stay while it may use them: a full
    // folder makes room from other versions first. Once the index no longer names a
    // version, its copies are old copies like any other.
    if (patchIndex)
        for (const PatchEntry& entry : patchIndex->patches)
            if (std::find(versions.begin(), versions.end(), entry.fromVersion) == versions.end())
                versions.push_back(entry.fromVersion);
    return versions;
}

}  // namespace bs
