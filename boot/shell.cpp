/*
 * Connects the shell to the engine by name: component kinds, resources and the start scene. It
 * also gives the bundle fetcher a function that reads the loader's configuration, and clears the
 * class-wide state again between tests.
 */
#include "boot/shell.h"

#include "boot/load_dll.h"
#include "boot/re_load_dll.h"
#include "boot/start_scene.h"
#include "debugger/debugger.h"
#include "fetch/web_request.h"
#include "loading_screen/splash_resources.h"
#include "loading_screen/ui_loader.h"
#include "native_bridge/native_bridge.h"
#include "overlays/overlays.h"
#include "platform/error.h"
#include "platform/scene.h"
#include "platform/template.h"
#include "recovery/boot_supervisor.h"

namespace bs {

namespace {

// The bundle fetcher's view of the configuration: what the loader holds now.
BundleConfiguration LoaderBundleConfiguration() {
    LoadDll* loader = LoadDll::Instance();
    // Without a loader there is no configuration to read, so this throws instead of returning
    // blank fields.
    if (!loader) throw NullReferenceError("WebRequest: no loader (LoadDll) in the scene to read the configuration from");
    const HotUpdateData& conf = loader->hotUpdateData;
    // Filled by position, so the order here must follow the fields of BundleConfiguration.
    return {TextOrEmpty(conf.bgabpath), TextOrEmpty(conf.bgabbundleName), conf.bgabStreamingAssets, LoadDll::CDN(),
            loader->AcceptedReleaseIndex()};
}

}  // namespace

void RegisterShell() {
    ComponentRegistry::Register<LoadDll>("LoadDll");
    ComponentRegistry::Register<UILoader>("UILoader");
    ComponentRegistry::Register<ReLoadDll>("ReLoadDll");
    ComponentRegistry::Register<WebRequest>("WebRequest");
    ComponentRegistry::Register<Debugger>("Debugger");
    // The function is handed over, not its result, so no loader has to exist at registration.
    WebRequest::SetConfigurationSource(LoaderBundleConfiguration);
    RegisterSplashResources();
    RegisterNativeBridge();
    RegisterOverlays();
    RegisterResource(Debugger::kTemplatePath, Template::Parse(DebuggerTemplateText(), Debugger::kTemplatePath));
    // ReLoadDll loads the scene under this same name when no loader is live.
    RegisterScene(kStartSceneName, StartSceneText());
}

void ResetShellStatics() {
    // A new class-wide value needs its reset here, or one test's state reaches the next.
    LoadDll::ResetClassState();
    UILoader::ResetClassState();
    Debugger::ResetClassState();
    ResetNativeBridgeStatics();
    ResetOverlayStatics();
    BootSupervisor::ResetClassState();
}

}  // namespace bs
