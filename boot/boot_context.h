#pragma once
// What the stages of the boot share: the configuration, the checksum manifest, the
// accepted release index and the lists of what was loaded, the content layout that
// builds every address and path, and the fetches. The loader owns one; each stage
// (one file and header each, walked by boot/boot_chain.h) takes it and reads and
// writes the boot's state only through it, so a stage is tested through its header
// with a context and nothing else.
//
// Main thread only, like everything a stage touches.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot/hot_update_data.h"
#include "boot/name_index.h"
#include "fetch/content_layout.h"
#include "fetch/fetch_callbacks.h"
#include "fetch/fetch_primitives.h"
#include "fetch/patch_index.h"
#include "fetch/release_index.h"
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/object_ref.h"
#include "platform/routine.h"

namespace bs {

class Assembly;
class Picture;
class UILoader;
class WebRequest;
struct BaseBundlePatch;
struct CompiledAhead;
struct LoadedAhead;

class BootContext final : public FetchState {
public:
    // The stages' routines run on `runner` (the loader), so stopping its routines ends
    // every fetch in flight and a destroyed runner never calls back.
    BootContext(Component& runner, ContentLayout layout);
    BootContext(const BootContext&) = delete;
    BootContext& operator=(const BootContext&) = delete;

    // ---- the shared boot state (the loader's fields of the same names) ----
    // The bundle fetcher of the background animation, set by the scene.
    Ref<WebRequest> bgABWebRequest;
    // The remote configuration; the configuration stage replaces it as a whole.
    HotUpdateData hotUpdateData;
    // The hot-fix assemblies loaded so far, by name.
    std::map<std::string, std::shared_ptr<Assembly>> hotUpdateAss;
    // Names of metadata images already handed to the hot-update runtime.
    std::vector<std::string> aotMetaAssemblyCacheFiles;
    // Whether aotMetaAssemblyCacheFiles holds aotName, without walking it.
    bool AotImageHandedOver(const std::string& aotName) const {
        return handedOverIndex_.Contains(aotMetaAssemblyCacheFiles, aotName);
    }
    // Assembly names still to load in the current code-loading request, and its callback.
    std::vector<std::string> loadAssemblyCSharpFiles;
    ResultCallback loadAssemblyCSharpCallBack;
    // The checksum manifest; the manifest stage replaces it.
    std::map<std::string, std::string> md5;
    // The last logo picture made by the logo stage.
    std::shared_ptr<Picture> logoSprite;
    // The release index this run accepted, or nullptr when the package carries no
    // release key (or before the index stage has accepted one).
    std::shared_ptr<const ReleaseIndex> releaseIndex;
    // The patch index of the configured version, when this run took one
    // (boot/patch_index_stage.h); downloads it offers a patch for are patched.
    std::optional<PatchIndex> patchIndex;
    // The code stage's assemblies compiled ahead of their turn, by name (boot/code_ahead.h);
    // dropped whenever what was asked ahead is cancelled.
    std::map<std::string, std::shared_ptr<CompiledAhead>> compiledAhead;
    // Those of them already loaded into the game's script state and not run, by name;
    // dropped with them. The frame of the last such load: one a frame.
    std::map<std::string, std::shared_ptr<LoadedAhead>> loadedAhead;
    std::optional<std::int64_t> loadAheadFrame;
    // The base bundle's patch of this run, while one may be used (boot/base_bundle_patch.h).
    std::shared_ptr<BaseBundlePatch> bundlePatch;
    // The game's root object that the game stage instantiated.
    Ref<GameObject> gameInstance;

    // ---- where things are and how they are fetched ----
    const ContentLayout layout;
    FetchPrimitives fetches;

    // ---- running and ending ----
    // Starts a routine on the runner.
    void Start(Routine routine);
    // Stops every routine of the runner: each fetch in flight ends without calling back,
    // and every request made ahead is cancelled.
    void StopAllFetches();
    // Ends the boot sequence the way a failed stage does: StartGame(false), which does
    // nothing. The loading screen keeps its last progress and text; only a new
    // StartGame(true) tries again. What was asked ahead is cancelled.
    void EndSequence();
    // While the requests made ahead once the manifest is in are still being asked, a
    // slice a frame (boot/boot_chain.cpp): the web metadata stage starts its own
    // requests after them, so every request leaves in the order it always did.
    bool askingAhead = false;
    // Whether the runner is still alive: a continuation asks before it goes on.
    Ref<Component> Runner() const { return Ref<Component>(&runner_); }

    // The loading screen; raises a clear error when the scene has none.
    static UILoader& LoadingScreen();

    // FetchState
    bool FilesPacked() const override { return hotUpdateData.isCompress; }
    const std::shared_ptr<const ReleaseIndex>& AcceptedIndex() const override { return releaseIndex; }
    std::vector<std::string> VersionsInUse() const override;
    const PatchIndex* Patches() const override { return patchIndex ? &*patchIndex : nullptr; }

private:
    Component& runner_;
    mutable NameIndex handedOverIndex_;
};

}  // namespace bs
