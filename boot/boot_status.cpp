#include "boot/boot_status.h"

#include "boot/load_dll.h"
#include "fetch/web_request.h"
#include "loading_screen/ui_loader.h"

namespace bs {

bool BootStatus::GameStarted() {
    LoadDll* loader = LoadDll::Instance();
    return loader && loader->GameInstance();
}

bool BootStatus::Waiting() {
    if (LoadDll* loader = LoadDll::Instance()) {
        if (loader->HasRoutines()) return true;
        if (WebRequest* fetcher = loader->bgABWebRequest.Get(); fetcher && fetcher->HasRoutines()) return true;
    }
    UILoader* screen = UILoader::Instance();
    return screen && screen->HasRoutines();
}

}  // namespace bs
