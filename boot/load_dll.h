#pragma once
// The boot loader. It owns all boot state and walks the fixed chain of stages:
//   configuration -> background animation -> checksum manifest -> background picture
//   -> logo -> metadata from the web -> metadata from the package -> code -> game.
// Each stage takes the next step as its completion callback; a stage that fails ends
// the sequence by calling StartGame(false), which does nothing. The stages live in
// the files named after them (hot_update_conf.cpp, checksum_manifest.cpp, ...).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boot/fetch_callbacks.h"
#include "boot/hot_update_data.h"
#include "boot/unpacked_file.h"
#include "platform/bytes.h"
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/routine.h"
#include "platform/scene_singleton.h"
#include "platform/worker.h"

namespace bs {

class Assembly;
class Bundle;
class Picture;
struct ReleaseIndex;
class UILoader;
class WebRequest;

class LoadDll : public Component {
public:
    // ---- instance state, in declaration order ----
    Ref<WebRequest> bgABWebRequest;
    HotUpdateData hotUpdateData;

private:
    std::map<std::string, std::shared_ptr<Assembly>> _hotUpdateAss;

public:
    std::vector<std::string> aotMetaAssemblyCacheFiles;
    std::vector<std::string> loadAssemblyCSharpFiles;
    ResultCallback loadAssemblyCSharpCallBack;
    PathData pathData;
    std::map<std::string, std::string> md5;
    std::shared_ptr<Picture> logoSprite;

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

    // ---- public operations open to the game's code ----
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

    // The release index this run accepted, or nullptr when the package carries no
    // release key (or before the index stage has accepted one).
    const std::shared_ptr<const ReleaseIndex>& AcceptedReleaseIndex() const { return releaseIndex_; }

    // The game's root object that LoadGame instantiated, or nullptr before the game runs.
    GameObject* GameInstance() const { return gameInstance_.Get(); }

    // Clears the class-wide state (tests start from a fresh process state).
    static void ResetClassState();

protected:
    void OnStarted() override;
    void OnDestroyed() override;
    // The quit handler.
    void OnApplicationQuit() override;

    static SceneSingleton<LoadDll> ms_instance;

private:
    friend class LoadDllTestAccess;

    // The chain.
    void LoadPathCallBack();
    void LoadHotFixCallBack();
    void LoadbgABWebRequest();
    void loadbg();
    void calllogo();
    void callback1();
    void callback2();
    void callback3();
    void callback4(std::int32_t res);

    // The stages.
    void LoadReleaseIndex(StageCallback callback);
    void LoadHotFixConf(StageCallback callback);
    void LoadBgAni(StageCallback callback);
    void LoadDllMd5(StageCallback callback);
    void LoadBg(StageCallback callback);
    void LoadLogo(StageCallback callback);
    void LoadMetadataForAOTAssembliesFromWeb(StageCallback callback);
    void LoadMetadataForAOTAssemblies(StageCallback callback);
    void LoadGame();

    // Helpers of the stages.
    Routine FetchReleaseIndex(std::string keyPath, StageCallback callback);
    // The release check of one document or file (fetch/release_index.h), with the error
    // line when it fails; always true when the package carries no release key.
    bool IndexAccepts(const std::string& entry, ByteView bytes) const;
    // The error line of a refused document or file.
    static void LogRefused(const std::string& what, const std::string& reason);
    // HttpsGetRequest with the release check of `indexEntry` on the bytes as received,
    // before they are stored or unpacked; a refused file fails like a failed download.
    // The download continues what an interrupted one left in the data folder; a
    // continued file that the index refuses, or whose digest (as delivered) is not
    // `expectedDigest`, is fetched again whole, once, before the callbacks see it.
    Routine DownloadChecked(std::string indexEntry, std::string n, std::string flieName, std::string url,
                            ByteSuccess succCall, ByteFailure failCall, bool useCompress,
                            std::optional<std::string> expectedDigest = std::nullopt);
    // Removes partial downloads of hot-update files whose version the configuration no
    // longer names; called when a file of a configured version has been stored.
    void RemoveStalePartials() const;
    // A write of `neededBytes` (0: not known) failed for lack of space: removes what the
    // space rule (fetch/space_rule.h) lets go, keeping this configuration's versions and
    // every file it names. True when anything went, so the write is worth one more try.
    bool MakeRoom(std::uint64_t neededBytes) const;
    void DownloadBackground(const std::string& bgPath, StageCallback callback);
    // The release check of the cached background picture, for the loading screen.
    std::function<std::string(const Bytes&)> PictureCheck(const std::string& bgPath) const;
    Bytes Decompress(ByteView bytes);
    // What unpacking may produce: the transport's file ceiling. Main thread.
    std::size_t UnpackCeiling() const;
    // Stores, unpacks (when `unpack`) and digests the bytes on a worker.
    // With `indexEntry`, the accepted release index checks the bytes first.
    // `label` names the file in the trace.
    WorkerJob<UnpackedFile> StartUnpack(Bytes bytes, std::string storeAt, bool unpack, std::string indexEntry,
                                        std::string label) const;
    // While one lives, CalculateMD5 of exactly the file's bytes answers with the digest
    // the worker computed, so a callback's check does not hash the file a second time.
    class KnownDigest {
    public:
        KnownDigest(LoadDll& loader, const UnpackedFile& file);
        ~KnownDigest();
        KnownDigest(const KnownDigest&) = delete;
        KnownDigest& operator=(const KnownDigest&) = delete;

    private:
        LoadDll& loader_;
    };
    std::vector<std::pair<const UnpackedFile*, std::string_view>> knownDigests_;
    // Reads a data-folder copy of a hot-update file as the rules of cached_copy.h say:
    // `use` gets the bytes (unpacked when files are packed) only when their digest is
    // `expectedDigest`; a copy that cannot be read or unpacked or fails its digest goes
    // to `missing` with the reason, and the stage downloads the file as if no copy existed.
    // A copy that fails the release check of indexEntry counts as missing too.
    Routine ReadCachedCopy(std::string path, std::string indexEntry, std::optional<std::string> expectedDigest,
                           std::function<void(const Bytes&)> use, std::function<void(const std::string&)> missing);
    void LoadAssemblyCSharp(const std::string& name);
    Routine DownloadFromWebAsyncAndroid(std::string url);
    enum class BaseBundleSource { PackageFolder, ContentServer };
    Routine FetchBaseBundle(std::string address, BaseBundleSource source);
    Routine DownloadFromStreamingAssetsIOS(std::string path);
    bool CreateGame(const std::shared_ptr<Bundle>& bundle);

    // Metadata stages (aot_metadata.cpp): one record per stage call, shared by its
    // entries, and one per entry.
    struct AotRun;
    struct AotEntry;
    void StartWebAotEntry(const std::shared_ptr<AotRun>& run, const std::string& aotDllName, bool cache);
    void DownloadAotMetadata(const std::shared_ptr<AotRun>& run, const AotEntry& entry);
    void HandOverAotMetadata(const std::shared_ptr<AotRun>& run, const AotEntry& entry, const Bytes& bytes);
    void CountAotEntry(const std::shared_ptr<AotRun>& run);
    // Code loading (hotfix_code.cpp).
    std::optional<std::string> AssemblyTargetMD5(const std::string& name, const std::string& fileName) const;
    void DownloadAssemblyCSharp(const std::string& name, const std::string& fileName);
    void LoadAssemblyImage(const std::string& name, const Bytes& bytes);
    void NextAssemblyCSharp();
    void FinishAssemblyCSharps(std::int32_t result);

    // A continuation that runs the step only while this loader is alive, so a stage
    // finishing after the loader was destroyed never touches it.
    StageCallback Next(void (LoadDll::*step)());
    // The loading screen; raises a clear error when the scene has none.
    static UILoader& LoadingScreen();

    Ref<GameObject> gameInstance_;
    std::shared_ptr<const ReleaseIndex> releaseIndex_;
};

}  // namespace bs
