// Making room in the data folder when a write failed for lack of space. Every file a
// boot uses is named after `version` or `mainversion` (VersionedFileName), so keeping
// the versions in use keeps them; a rollback snapshot or a patch base joins
// VersionsInUse to be kept too.
#include "fetch/make_room.h"

#include "fetch/fetch_primitives.h"
#include "fetch/space_rule.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/files.h"

namespace bs {

RoomMade MakeRoomIn(const std::string& folder, const std::vector<std::string>& versionsInUse,
                    std::uint64_t neededBytes) {
    SpaceKeep keep;
    for (const std::string& version : versionsInUse)
        if (!version.empty()) keep.versions.insert(version);
    // A little over the file itself, for its partial file's sidecar and the folder.
    constexpr std::uint64_t kSlack = 1 << 20;
    RoomMade made;
    made.removed = ReclaimSpace(folder, keep, neededBytes > 0 ? neededBytes + kSlack : 0);
    if (!made.removed.empty()) {
        made.worthRetry = true;
        return made;
    }
    // Writes run side by side: another one that failed too may have made the room
    // this one needs, and then this write is tried again as well.
    if (neededBytes > 0) {
        try {
            made.worthRetry = Files::FreeBytes(folder) >= neededBytes;
        } catch (const Error&) {
        }
    }
    return made;
}

LogLines RoomLines(const RoomMade& made) {
    LogLines lines;
    for (const std::string& name : made.removed)
        lines.emplace_back(LogType::Log, "removed a copy of a version no longer used, to make room: " + name);
    if (made.removed.empty() && !made.worthRetry)
        lines.emplace_back(LogType::Warning, "the data folder is full and holds no copy of an old version to remove");
    return lines;
}

bool FetchPrimitives::MakeRoom(std::uint64_t neededBytes) const {
    const RoomMade made = MakeRoomIn(Application::DataFolder(), state_.VersionsInUse(), neededBytes);
    for (const auto& [type, text] : RoomLines(made)) Log::Write(type, text);
    return made.worthRetry;
}

}  // namespace bs
