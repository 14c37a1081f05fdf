// The loader's state, the boot sequence and the host's path message.
#include "boot/load_dll.h"

#include "boot/build_settings.h"
#include "debugger/debugger.h"
#include "fetch/web_request.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bs {

// ---- class-wide state ----

std::string LoadDll::abversion = "2003";
std::string LoadDll::cdn;
const std::vector<std::string> LoadDll::PatchedAOTAssemblyList;
SceneSingleton<LoadDll> LoadDll::ms_instance;

std::string LoadDll::CDN() { return cdn.empty() ? std::string(build_settings::kDefaultContentServer) : cdn; }

LoadDll* LoadDll::Instance() { return ms_instance.FindOrLookUp(); }

void LoadDll::ResetClassState() {
    abversion = "2003";
    cdn.clear();
    ms_instance.Reset();
}

UILoader& LoadDll::LoadingScreen() {
    UILoader* screen = UILoader::Instance();
    if (!screen) throw NullReferenceError("LoadDll: the loading screen (UILoader) is missing from the scene");
    return *screen;
}

StageCallback LoadDll::Next(void (LoadDll::*step)()) {
    return [self = Ref<LoadDll>(this), step] {
        if (LoadDll* loader = self.Get()) (loader->*step)();
    };
}

// ---- the boot sequence ----

void LoadDll::StartGame(bool init) {
    if (!init) return;
    Log::Info("LoadDll Start Game");
    Debugger::CreateInstance();
    // What the record holds until the configuration arrives, and after it failed.
    hotUpdateData.version = Application::Version();
    hotUpdateData.isEncode = false;
    hotUpdateData.isCompress = false;
    UILoader& screen = LoadingScreen();
    screen.SetActive(true);
    screen.RefreshProgress(0.25f, "加载代码");
    LoadPathCallBack();
}

void LoadDll::LoadPathCallBack() {
    // With a release key in the package the signed index comes first; without one this
    // calls straight through.
    LoadReleaseIndex([self = Ref<LoadDll>(this)] {
        if (LoadDll* loader = self.Get()) loader->LoadHotFixConf(loader->Next(&LoadDll::LoadHotFixCallBack));
    });
}
void LoadDll::LoadHotFixCallBack() { LoadBgAni(Next(&LoadDll::LoadbgABWebRequest)); }
void LoadDll::LoadbgABWebRequest() { LoadDllMd5(Next(&LoadDll::loadbg)); }
void LoadDll::loadbg() { LoadBg(Next(&LoadDll::calllogo)); }
void LoadDll::calllogo() { LoadLogo(Next(&LoadDll::callback1)); }
void LoadDll::callback1() { LoadMetadataForAOTAssembliesFromWeb(Next(&LoadDll::callback2)); }
void LoadDll::callback2() { LoadMetadataForAOTAssemblies(Next(&LoadDll::callback3)); }

void LoadDll::callback3() {
    LoadAssemblyCSharps(
        [self = Ref<LoadDll>(this)](std::int32_t res) {
            if (LoadDll* loader = self.Get()) loader->callback4(res);
        },
        "");
}

void LoadDll::callback4(std::int32_t res) {
    if (res == 0)
        LoadGame();
    else
        StartGame(false);
}

// ---- the host's path message ----

void LoadDll::GetMessage(const std::string& message) {
    Log::Info("GetMessage:" + message);
    PathData received;
    try {
        received = ReadJson<PathData>(message, "PathData");
    } catch (const std::exception& e) {
        Log::Error(e.what());
        return;
    }
    pathData = received;
    if (!TextOrEmpty(pathData.path).empty()) cdn = *pathData.path;
}

bool LoadDll::ReceiveMessage(std::string_view method, const std::string& argument) {
    if (method != "GetMessage") return Component::ReceiveMessage(method, argument);
    GetMessage(argument);
    return true;
}

// ---- life in the scene ----

void LoadDll::Fields(FieldVisitor& v) { v.Field("bgABWebRequest", bgABWebRequest); }

void LoadDll::OnStarted() { DontDestroyOnLoad(gameObject()); }

void LoadDll::OnDestroyed() {
    if (WebRequest* fetcher = bgABWebRequest.Get()) fetcher->Destory(true);
    loadAssemblyCSharpFiles.clear();
    loadAssemblyCSharpCallBack = nullptr;
    aotMetaAssemblyCacheFiles.clear();
    // Every fetch in flight ends here without calling back.
    StopAllCoroutines();
    // The runtime keeps what it loaded; only the registry forgets it.
    _hotUpdateAss.clear();
}

void LoadDll::OnApplicationQuit() { ms_instance.DestroyOnQuit(); }

}  // namespace bs
