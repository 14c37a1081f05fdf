// The loader's state, the boot sequence and the host's path message.
#include "boot/load_dll.h"

#include <utility>

#include "boot/boot_chain.h"
#include "boot/build_settings.h"
#include "boot/checksum_manifest.h"
#include "boot/game_start.h"
#include "boot/hotfix_code.h"
#include "debugger/debugger.h"
#include "fetch/web_request.h"
#include "loading_screen/ui_loader.h"
#include "platform/application.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bs {

// ---- class-wide state ----

std::string LoadDll::abversion = "2003";
std::string LoadDll::cdn;
// Const and without an initialiser, so the list stays empty for the whole run.
const std::vector<std::string> LoadDll::PatchedAOTAssemblyList;
SceneSingleton<LoadDll> LoadDll::ms_instance;

// An empty cdn stands for "not set". The constructor gives ContentLayout this function and not its
// present result, because GetMessage can change cdn after the loader is built.
std::string LoadDll::CDN() { return cdn.empty() ? std::string(build_settings::kDefaultContentServer) : cdn; }

LoadDll* LoadDll::Instance() { return ms_instance.FindOrLookUp(); }

// Repeats by hand the starting values of the definitions above, so a changed default has to be
// changed in both places. The state of a living instance, such as its context, is not touched.
void LoadDll::ResetClassState() {
    abversion = "2003";
    cdn.clear();
    ms_instance.Reset();
}

// Apart from pathData, the instance fields are references into context_, so a value written
// through the loader is the one the stages see, and the other way round. They are bound in
// declaration order, which is why context_ has to stand before them in the class.
LoadDll::LoadDll()
    : context_(*this, ContentLayout(&LoadDll::CDN)),
      bgABWebRequest(context_.bgABWebRequest),
      hotUpdateData(context_.hotUpdateData),
      _hotUpdateAss(context_.hotUpdateAss),
      aotMetaAssemblyCacheFiles(context_.aotMetaAssemblyCacheFiles),
      loadAssemblyCSharpFiles(context_.loadAssemblyCSharpFiles),
      loadAssemblyCSharpCallBack(context_.loadAssemblyCSharpCallBack),
      md5(context_.md5),
      logoSprite(context_.logoSprite) {}

// ---- the boot sequence ----

void LoadDll::StartGame(bool init) {
    if (!init) return;
    Log::Info("LoadDll Start Game");
    Debugger::CreateInstance();
    // What the record holds until the configuration arrives, and after it failed.
    hotUpdateData.version = Application::Version();
    hotUpdateData.isEncode = false;
    hotUpdateData.isCompress = false;
    // The screen is shown with its first progress text before the chain starts, so whatever the
    // first step reports comes after this and is not overwritten by it.
    UILoader& screen = BootContext::LoadingScreen();
    screen.SetActive(true);
    screen.RefreshProgress(kChainStartProgress.value, kChainStartProgress.text);
    RunBootChain(context_);
}

// ---- the host's path message ----

void LoadDll::GetMessage(const std::string& message) {
    Log::Info("GetMessage:" + message);
    // Parsed into a local first: a message that cannot be read is logged and leaves both pathData
    // and cdn as they were.
    PathData received;
    try {
        received = ReadJson<PathData>(message, "PathData");
    } catch (const std::exception& e) {
        Log::Error(e.what());
        return;
    }
    pathData = received;
    // A message with an absent or empty path still replaces pathData but keeps the earlier cdn.
    // After "a" and then "", CDN() still returns "a", not the built-in default.
    if (!TextOrEmpty(pathData.path).empty()) cdn = *pathData.path;
}

// True means that the name was recognised, not that the message was good: GetMessage deals with a
// parse failure itself and returns normally. Other names go to the base class.
bool LoadDll::ReceiveMessage(std::string_view method, const std::string& argument) {
    if (method != "GetMessage") return Component::ReceiveMessage(method, argument);
    GetMessage(argument);
    return true;
}

// ---- the public operations ----

Routine LoadDll::HttpsGetRequestString(std::string url, TextSuccess succCall, TextFailure failCall) {
    // Hands the routine back without starting it here; the caller has to start it, as
    // LoadPatchIndex does through boot.Start. The void operations below return nothing to start or
    // to hold on to.
    return context_.fetches.HttpsGetRequestString(std::move(url), std::move(succCall), std::move(failCall));
}

Routine LoadDll::HttpsGetRequest(std::string n, std::string flieName, std::string url, ByteSuccess succCall,
                                 ByteFailure failCall, bool useCompress) {
    return context_.fetches.HttpsGetRequest(std::move(n), std::move(flieName), std::move(url), std::move(succCall),
                                            std::move(failCall), useCompress);
}

void LoadDll::ReadDllFromWeb(std::string n, std::string file, std::string url, ByteSuccess succCall,
                             ByteFailure failCall, bool useCompress) {
    context_.fetches.ReadDllFromWeb(std::move(n), std::move(file), std::move(url), std::move(succCall),
                                    std::move(failCall), useCompress);
}

Routine LoadDll::LoadStreamingAssetsPathWWW(std::string _name, std::string path, ByteSuccess succCall,
                                            ByteFailure failCall) {
    return context_.fetches.LoadStreamingAssetsPathWWW(std::move(_name), std::move(path), std::move(succCall),
                                                       std::move(failCall));
}

void LoadDll::ReadBytesFromStreamingAssets(std::string _name, std::string file, ByteSuccess succCall,
                                           ByteFailure failCall) {
    context_.fetches.ReadBytesFromStreamingAssets(std::move(_name), std::move(file), std::move(succCall),
                                                  std::move(failCall));
}

Routine LoadDll::LoadPersistentDataPathWWW(std::string _name, std::string path, ByteSuccess succCall,
                                           ByteFailure failCall) {
    return context_.fetches.LoadPersistentDataPathWWW(std::move(_name), std::move(path), std::move(succCall),
                                                      std::move(failCall));
}

std::string LoadDll::CalculateMD5(ByteView data) { return context_.fetches.CalculateMD5(data); }

Routine LoadDll::LoadStreamingAssetsPathMD5Android(std::string path, StageCallback succCallBack,
                                                   StageCallback failCallBack) {
    // The bs:: is needed: inside the class the plain name finds this member, which hides the
    // stage's free function of the same name. The same holds for LoadAssemblyCSharps and
    // LoadStreamingAssetsPathBaseAndroid below.
    return bs::LoadStreamingAssetsPathMD5Android(context_, std::move(path), std::move(succCallBack),
                                                 std::move(failCallBack));
}

void LoadDll::LoadAssemblyCSharps(ResultCallback callback, std::string overrideHotfixDllName) {
    bs::LoadAssemblyCSharps(context_, std::move(callback), std::move(overrideHotfixDllName));
}

Routine LoadDll::LoadStreamingAssetsPathBaseAndroid(std::string path) {
    return bs::LoadStreamingAssetsPathBaseAndroid(context_, std::move(path));
}

std::string LoadDll::GetAssetsBundleWebRequestSubPath(const std::string& bundleName) {
    return ContentLayout::BundleSubPath(bundleName);
}

// ---- life in the scene ----

void LoadDll::Fields(FieldVisitor& v) { v.Field("bgABWebRequest", bgABWebRequest); }

// Keeps the loader's object alive when another scene is loaded, so its context and the routines
// running on it last beyond the scene it started in.
void LoadDll::OnStarted() { DontDestroyOnLoad(gameObject()); }

void LoadDll::OnDestroyed() {
    // The reference may be unset or its fetcher already gone, hence the test before the call.
    if (WebRequest* fetcher = bgABWebRequest.Get()) fetcher->Destory(true);
    loadAssemblyCSharpFiles.clear();
    // Dropping the callback also releases whatever it captured, and a pending assembly request can
    // no longer report through this field.
    loadAssemblyCSharpCallBack = nullptr;
    aotMetaAssemblyCacheFiles.clear();
    // Every fetch in flight ends here without calling back.
    StopAllCoroutines();
    // The runtime keeps what it loaded; only the registry forgets it.
    _hotUpdateAss.clear();
}

void LoadDll::OnApplicationQuit() { ms_instance.DestroyOnQuit(); }

}  // namespace bs
