/*
 * Each answer is read afresh from the live singletons, with nothing cached here, and a missing
 * instance counts as having no routines.
 */
#include "boot/boot_status.h"

#include "boot/load_dll.h"
#include "fetch/web_request.h"
#include "loading_screen/ui_loader.h"
#include "recovery/boot_supervisor.h"

namespace bs {

bool BootStatus::GameStarted() {
    LoadDll* loader = LoadDll::Instance();
    return loader && loader->GameInstance();
}

bool BootStatus::Waiting() {
    if (StagesWaiting()) return true;
    // Busy is static, so it can hold without a supervisor instance.
    return BootSupervisor::Busy() || (BootSupervisor::Instance() && BootSupervisor::Instance()->HasRoutines());
}

bool BootStatus::StagesWaiting() {
    if (LoadDll* loader = LoadDll::Instance()) {
        if (loader->HasRoutines()) return true;
        // The fetcher is reached only through the loader.
        if (WebRequest* fetcher = loader->bgABWebRequest.Get(); fetcher && fetcher->HasRoutines()) return true;
    }
    UILoader* screen = UILoader::Instance();
    return screen && screen->HasRoutines();
}

}  // namespace bs
