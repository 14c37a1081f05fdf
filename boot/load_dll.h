#pragma once
// The boot loader: the facade the game, the scenes and the host use. It owns the boot's
// shared state (BootContext) and walks the boot chain, whose steps, stages and progress
// texts are one table in boot/boot_chain.cpp; each stage lives in a file of its own
// with its header. A stage that fails ends the sequence by calling StartGame(false),
// which does nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boot/boot_context.h"
#include "boot/hot_update_data.h"
#include "fetch/fetch_callbacks.h"
#include "platform/bytes.h"
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/routine.h"
#include "platform/scene_singleton.h"

namespace bs {

class Assembly;
class Picture;
struct ReleaseIndex;
class WebRequest;

class LoadDll : public Component {
public:
    LoadDll();

private:
    // Declared first: the fields below are its state under their own names.
    BootContext context_;

public:
    // ---- instance state, in declaration order ----
    Ref<WebRequest>& bgABWebRequest;
    HotUpdateData& hotUpdateData;

private:
    std::map<std::string, std::shared_ptr<Assembly>>& _hotUpdateAss;

public:
    std::vector<std::string>& aotMetaAssemblyCacheFiles;
    std::vector<std::string>& loadAssemblyCSharpFiles;
    ResultCallback& loadAssemblyCSharpCallBack;
    PathData pathData;
    std::map<std::string, std::string>& md5;
    std::shared_ptr<Picture>& logoSprite;

    // ---- class-wide state ----
    static std::string abversion;
    static std::string cdn;
    static const std::vector<std::string> PatchedAOTAssemblyList;

    // `cdn` when set and not empty, else the built-in default base address.
    static std::string CDN();
    // The live loader: the cached one, or the first active one in the scene (may be none).
    static LoadDll* Instance();

    // ---- boot sequence ----
    void StartGame(bool init);
    void GetMessage(const std::string& message);

    // ---- public operations open to the game's code (fetch/fetch_primitives.h) ----
    Routine HttpsGetRequestString(std::string url, TextSuccess succCall, TextFailure failCall);
    Routine HttpsGetRequest(std::string n, std::string flieName, std::string url, ByteSuccess succCall,
                            ByteFailure failCall, bool useCompress);
    void ReadDllFromWeb(std::string n, std::string file, std::string url, ByteSuccess succCall, ByteFailure failCall,
                        bool useCompress);
    Routine LoadStreamingAssetsPathWWW(std::string _name, std::string path, ByteSuccess succCall, ByteFailure failCall);
    void ReadBytesFromStreamingAssets(std::string _name, std::string file, ByteSuccess succCall, ByteFailure failCall);
    Routine LoadPersistentDataPathWWW(std::string _name, std::string path, ByteSuccess succCall, ByteFailure failCall);
    std::string CalculateMD5(ByteView data);
    Routine LoadStreamingAssetsPathMD5Android(std::string path, StageCallback succCallBack, StageCallback failCallBack);
    void LoadAssemblyCSharps(ResultCallback callback, std::string overrideHotfixDllName = "");
    Routine LoadStreamingAssetsPathBaseAndroid(std::string path);
    static std::string GetAssetsBundleWebRequestSubPath(const std::string& bundleName);

    bool ReceiveMessage(std::string_view method, const std::string& argument) override;
    // The scene sets the bundle fetcher (bgABWebRequest).
    void Fields(FieldVisitor& v) override;

    // The boot's shared state, for the stages (and their tests) and the shell's wiring.
    BootContext& Boot() { return context_; }
    const BootContext& Boot() const { return context_; }

    // The release index this run accepted, or nullptr when the package carries no
    // release key (or before the index stage has accepted one).
    const std::shared_ptr<const ReleaseIndex>& AcceptedReleaseIndex() const { return context_.releaseIndex; }

    // The game's root object that LoadGame instantiated, or nullptr before the game runs.
    GameObject* GameInstance() const { return context_.gameInstance.Get(); }

    // Clears the class-wide state (tests start from a fresh process state).
    static void ResetClassState();

protected:
    void OnStarted() override;
    void OnDestroyed() override;
    // The quit handler.
    void OnApplicationQuit() override;

    static SceneSingleton<LoadDll> ms_instance;
};

}  // namespace bs
