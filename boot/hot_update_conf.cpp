#include "boot/hot_update_conf.h"

#include <string>
#include <utility>

#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "platform/application.h"
#include "platform/json.h"
#include "platform/log.h"

namespace bs {

void LoadHotFixConf(BootContext& boot, StageCallback callback) {
    ReportProgress(BootStage::Configuration);
    std::string url = boot.layout.ConfigurationAddress(Application::Version());
    boot.Start(boot.fetches.HttpsGetRequestString(
        std::move(url),
        [&boot, callback](const std::string& text) {
            // A refused configuration ends the sequence as a failed fetch of it does.
            if (!boot.fetches.IndexAccepts(ConfigurationEntry(Application::Version()), BytesOf(text))) {
                boot.StopAllFetches();
                boot.EndSequence();
                return;
            }
            // Replaced as a whole: keys missing from this run's text reset their fields.
            boot.hotUpdateData = ReadJson<HotUpdateData>(text, "hotUpdateConf");
            Log::Info("HotUpdateData Version:" + TextOrEmpty(boot.hotUpdateData.version));
            if (callback) callback();
        },
        [&boot](const std::string&) {
            boot.StopAllFetches();
            boot.EndSequence();
        }));
}

}  // namespace bs
