// Making room in the data folder when a write failed for lack of space: the space rule
// of fetch/space_rule.h, with what this boot keeps. Every file a boot uses is named
// after `version` or `mainversion` (VersionedFileName), so keeping the versions in use
// keeps them; a rollback snapshot or a patch base joins VersionsInUse to be kept too.
#include "fetch/fetch_primitives.h"
#include "fetch/space_rule.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/log.h"

namespace bs {

bool FetchPrimitives::MakeRoom(std::uint64_t neededBytes) const {
    SpaceKeep keep;
    for (const std::string& version : state_.VersionsInUse())
        if (!version.empty()) keep.versions.insert(version);
    // A little over the file itself, for its partial file's sidecar and the folder.
    constexpr std::uint64_t kSlack = 1 << 20;
    const std::vector<std::string> removed =
        ReclaimSpace(Application::DataFolder(), keep, neededBytes > 0 ? neededBytes + kSlack : 0);
    for (const std::string& name : removed) Log::Info("removed a copy of a version no longer used, to make room: " + name);
    if (!removed.empty()) return true;
    // Writes run side by side: another one that failed too may have made the room
    // this one needs, and then this write is tried again as well.
    if (neededBytes > 0) {
        try {
            if (Files::FreeBytes(Application::DataFolder()) >= neededBytes) return true;
        } catch (const Error&) {
        }
    }
    Log::Warning("the data folder is full and holds no copy of an old version to remove");
    return false;
}

}  // namespace bs
