/*
 * Carries an image from finished fetch to finished stage: it goes to the runtime, its name is
 * recorded, and the run's counter moves on. The call that brings the counter to the list size
 * stores the version for a web run and then runs the stage's callback. While a run is holding,
 * WhenPassed queues steps instead of running them.
 */
#include "boot/aot_metadata_run.h"

#include <algorithm>
#include <string>
#include <utility>

#include "boot/boot_context.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace bs {

bool ContainsName(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

void WhenPassed(const std::shared_ptr<AotRun>& run, std::function<void()> step) {
    // A step queued during the replay of the held list joins its end, because holding stays set
    // until that replay is over.
    if (run->holding)
        run->held.push_back(std::move(step));
    else
        step();
}

void HandOverAotMetadata(BootContext& boot, const std::shared_ptr<AotRun>& run, const AotEntry& entry,
                         const Bytes& bytes) {
    // The code is only logged: an image the runtime refuses or already has does not
    // stop the sequence.
    const int ret = Service<HotUpdateRuntime>().SupplementMetadata(bytes, run->mode);
    const std::string prefix = run->stage == AotStage::Web ? "LoadMetadataForAOTAssemblyFromWeb:"
                                                           : "LoadMetadataForAOTAssembly StreamingAssetsPath:";
    Log::Info(prefix + entry.aotDllName + ". mode:" + std::string(HotUpdateRuntime::ModeName(run->mode)) +
              " ret:" + std::string(HotUpdateRuntime::ResultCodeName(ret)));
    if (!boot.AotImageHandedOver(entry.aotName))
        boot.aotMetaAssemblyCacheFiles.push_back(entry.aotName);
    CountAotEntry(boot, run);
}

void CountAotEntry(BootContext& boot, const std::shared_ptr<AotRun>& run) {
    ++run->index;
    // With two entries, the first call stops here at 1 and the second goes on to complete the
    // stage.
    if (run->index < static_cast<std::int32_t>(run->aotMetaAssemblyFiles.size())) return;
    run->index = 0;
    if (run->stage == AotStage::Web) {
        SettingsStore& settings = Service<SettingsStore>();
        const std::string version = TextOrEmpty(boot.hotUpdateData.version);
        settings.SetString(kAotVersionKey, version);
        Log::Info("LoadMetadataForAOTAssemblyFromWeb Finish  .hotUpdateData.version:" + version +
                  " .aotversion:" + settings.GetString(kAotVersionKey));
    } else {
        Log::Info("LoadMetadataForAOTAssembly Finish");
    }
    if (run->callback) run->callback();
}

}  // namespace bs
