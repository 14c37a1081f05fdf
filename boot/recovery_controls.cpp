/*
 * Builds the table of callbacks through which the supervisor starts, watches and redirects the
 * boot. They capture nothing: each looks up the loader or reads class-wide state at the moment it
 * is called, so the table stays usable when a loader is destroyed and another takes its place.
 */
#include "boot/recovery_controls.h"

#include "boot/boot_status.h"
#include "boot/load_dll.h"
#include "recovery/boot_supervisor.h"

namespace bs {

BootControls LoaderControls() {
    BootControls controls;
    controls.startGame = [] {
        // With no loader in the scene the call does nothing.
        if (LoadDll* loader = LoadDll::Instance()) loader->StartGame(true);
    };
    controls.contentServer = [] { return LoadDll::CDN(); };
    controls.setContentServer = [](const std::string& address) { LoadDll::cdn = address; };
    controls.gameStarted = [] { return BootStatus::GameStarted(); };
    controls.waiting = [] { return BootStatus::StagesWaiting(); };
    controls.release = []() -> std::optional<BootRelease> {
        LoadDll* loader = LoadDll::Instance();
        // An empty md5 counts as having no release, so the caller gets nullopt, not a half-filled
        // record.
        if (!loader || loader->md5.empty()) return std::nullopt;
        const HotUpdateData& conf = loader->hotUpdateData;
        BootRelease release;
        release.version = TextOrEmpty(conf.version);
        release.mainversion = TextOrEmpty(conf.mainversion);
        release.bundlesversion = TextOrEmpty(conf.bundlesversion);
        // An absent list becomes an empty one; the record does not tell the two apart.
        release.hotfixDlls = conf.hotfixDlls.value_or(std::vector<std::string>{});
        release.aotWebDlls = conf.aotWebDlls.value_or(std::vector<std::string>{});
        release.isCompress = conf.isCompress;
        release.bgPath = TextOrEmpty(conf.bgPath);
        release.manifest = loader->md5;
        release.index = loader->AcceptedReleaseIndex();
        return release;
    };
    return controls;
}

void StartSupervisorIfEnabled() { BootSupervisor::StartIfEnabled(LoaderControls()); }

}  // namespace bs
