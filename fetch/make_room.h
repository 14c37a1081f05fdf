#pragma once
// Making room in the data folder when a write failed for lack of space: the space rule
// of fetch/space_rule.h, with the versions a boot keeps. It logs nothing and touches no
// boot state, so a write that runs on a worker (the store of a patched file, which may
// end after the run's last frame) makes its own room; RoomLines says what was done, for
// the main thread to log.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"

namespace bs {

struct RoomMade {
    // The copies removed, in the order they went.
    std::vector<std::string> removed;
    // Whether the write is worth one more try: something went, or the room is there
    // already (another write that failed too made it).
    bool worthRetry = false;
};

// Removes what the space rule lets go from `folder`, keeping the copies of
// `versionsInUse`, for a write of `neededBytes` (0: not known). Any thread.
RoomMade MakeRoomIn(const std::string& folder, const std::vector<std::string>& versionsInUse,
                    std::uint64_t neededBytes);

// The log lines of what MakeRoomIn did: one for each removed copy, or the warning that
// nothing could go.
LogLines RoomLines(const RoomMade& made);

}  // namespace bs
