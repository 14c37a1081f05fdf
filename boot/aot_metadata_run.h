#pragma once
// What the two metadata stages share: one record per stage call, shared by its
// entries, and the hand-over of one image to the hot-update runtime.
//
// A stage starts every fetch in one pass, and the fetches complete in any order; the
// run's shared counter decides completion. Every entry counts exactly once (skipped or
// handed over; a failed entry never), so the completion check passes exactly once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fetch/fetch_callbacks.h"
#include "platform/bytes.h"
#include "platform/hot_update.h"

namespace bs {

class BootContext;

enum class AotStage { Web, Package };

struct AotRun {
    AotStage stage = AotStage::Web;
    std::vector<std::string> aotMetaAssemblyFiles;
    std::int32_t index = 0;
    int mode = kMetadataModeSuperSet;
    StageCallback callback;
    // While the stage's pass still starts its entries, a slice a frame, what finished
    // meanwhile waits here in the order it finished, so that every start line comes
    // before any hand-over, as when the pass ran in one go.
    bool holding = false;
    std::vector<std::function<void()>> held;
};

// Runs `step` now, or after the stage's pass when the run holds what finished.
void WhenPassed(const std::shared_ptr<AotRun>& run, std::function<void()> step);

struct AotEntry {
    std::string aotDllName;
    // aotDllName + ".bytes": the key into md5 and into aotMetaAssemblyCacheFiles.
    std::string aotName;
    std::string fileName;
};

// The settings-store key of the version whose images the web stage last handed over.
inline constexpr const char* kAotVersionKey = "aotversion";

bool ContainsName(const std::vector<std::string>& list, const std::string& name);

// Hands the image to the runtime, logs the runtime's code (an image it refuses or
// already has does not stop the sequence) and counts the entry.
void HandOverAotMetadata(BootContext& boot, const std::shared_ptr<AotRun>& run, const AotEntry& entry,
                         const Bytes& bytes);
// Counts an entry as done; the last one finishes the stage and runs its completion.
void CountAotEntry(BootContext& boot, const std::shared_ptr<AotRun>& run);

}  // namespace bs
