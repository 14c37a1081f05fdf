/*
 * Restarts the boot on the live loader, setting up the supervisor before StartGame so that it
 * exists first.
 */
#include "boot/re_load_dll.h"

#include "boot/load_dll.h"
#include "boot/recovery_controls.h"
#include "boot/start_scene.h"
#include "platform/scene.h"

namespace bs {

void ReLoadDll::OnStarted() {
    if (LoadDll* loader = LoadDll::Instance()) {
        StartSupervisorIfEnabled();
        loader->StartGame(true);
    } else
        LoadScene(kStartSceneName);
}

}  // namespace bs
