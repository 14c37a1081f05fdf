// Making room in the data folder when a write failed for lack of space: the space rule
// of fetch/space_rule.h, with what this boot keeps.
#include "boot/load_dll.h"
#include "fetch/space_rule.h"
#include "platform/application.h"
#include "platform/log.h"

namespace bs {

bool LoadDll::MakeRoom(std::uint64_t neededBytes) const {
    SpaceKeep keep;
    keep.versions = KeptVersions(hotUpdateData.version, hotUpdateData.mainversion);
    // Everything this configuration and its manifest name is in use, whatever version
    // its name carries.
    for (const auto& [fileName, digest] : md5) keep.inUse.insert(fileName);
    for (const auto* list : {&hotUpdateData.hotfixDlls, &hotUpdateData.aotWebDlls, &hotUpdateData.aotLocalDlls})
        if (*list) keep.inUse.insert((*list)->begin(), (*list)->end());
    keep.inUse.insert(aotMetaAssemblyCacheFiles.begin(), aotMetaAssemblyCacheFiles.end());
    keep.inUse.insert(loadAssemblyCSharpFiles.begin(), loadAssemblyCSharpFiles.end());
    // A little over the file itself, for its partial file's sidecar and the folder.
    constexpr std::uint64_t kSlack = 1 << 20;
    const std::vector<std::string> removed =
        ReclaimSpace(Application::DataFolder(), keep, neededBytes > 0 ? neededBytes + kSlack : 0);
    for (const std::string& name : removed) Log::Info("removed a copy of a version no longer used, to make room: " + name);
    if (removed.empty()) Log::Warning("the data folder is full and holds no copy of an old version to remove");
    return !removed.empty();
}

}  // namespace bs
