#include "boot/boot_chain.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "boot/aot_metadata_package.h"
#include "boot/aot_metadata_web.h"
#include "boot/boot_context.h"
#include "boot/checksum_manifest.h"
#include "boot/code_ahead.h"
#include "boot/frame_slice.h"
#include "boot/game_start.h"
#include "boot/hot_update_conf.h"
#include "boot/hotfix_code.h"
#include "boot/likely_copies.h"
#include "boot/patch_index_stage.h"
#include "boot/signed_release.h"
#include "boot/splash_animation.h"
#include "boot/splash_background.h"
#include "boot/splash_logo.h"
#include "loading_screen/ui_loader.h"
#include "platform/error.h"
#include "platform/routine.h"

namespace bs {

namespace {

// Code loading completes with a result: 0 goes on to the game, any other value ends the
// sequence (callback4 calls StartGame(false), which does nothing).
void StartCodeLoading(BootContext& boot, StageCallback next) {
    LoadAssemblyCSharps(
        boot,
        [&boot, next = std::move(next)](std::int32_t res) {
            if (res == 0) {
                if (next) next();
            } else {
                boot.EndSequence();
            }
        },
        "");
}

void StartGame(BootContext& boot, StageCallback) { LoadGame(boot); }

// With a release key in the package the signed index comes first, inside the chain's
// first step; without one it completes at once, without a line or a request.
// The patch index, right after the manifest and inside the same step, completes at once,
// without a line or a request, unless this device holds files a patch could start from.
const std::array<ChainStep, 11> kChain{{
    {"LoadPathCallBack", BootStage::ReleaseIndex, "LoadReleaseIndex", &LoadReleaseIndex,
     StageProgress{0.1f, "加载配置"}, "LoadPathCallBack"},
    {"LoadPathCallBack", BootStage::Configuration, "LoadHotFixConf", &LoadHotFixConf,
     StageProgress{0.1f, "加载配置"}, "LoadHotFixCallBack"},
    {"LoadHotFixCallBack", BootStage::BackgroundAnimation, "LoadBgAni", &LoadBgAni, std::nullopt,
     "LoadbgABWebRequest"},
    {"LoadbgABWebRequest", BootStage::Manifest, "LoadDllMd5", &LoadDllMd5, StageProgress{0.05f, "MD5加载"},
     "LoadbgABWebRequest"},
    {"LoadbgABWebRequest", BootStage::PatchIndex, "LoadPatchIndex", &LoadPatchIndex, std::nullopt, "loadbg"},
    {"loadbg", BootStage::Background, "LoadBg", &LoadBg, std::nullopt, "calllogo"},
    {"calllogo", BootStage::Logo, "LoadLogo", &LoadLogo, std::nullopt, "callback1"},
    {"callback1", BootStage::WebMetadata, "LoadMetadataForAOTAssembliesFromWeb", &LoadMetadataForAOTAssembliesFromWeb,
     StageProgress{0.15f, "加载Meta配置"}, "callback2"},
    {"callback2", BootStage::PackageMetadata, "LoadMetadataForAOTAssemblies", &LoadMetadataForAOTAssemblies,
     StageProgress{0.2f, "加载Meta配置"}, "callback3"},
    {"callback3", BootStage::Code, "LoadAssemblyCSharps", &StartCodeLoading, StageProgress{0.3f, "加载代码"},
     "callback4"},
    {"callback4", BootStage::Game, "LoadGame", &StartGame, StageProgress{0.35f, "加载核心"}, nullptr},
}};

// What becomes known when a stage has completed, asked for at once; the stages after
// it take it when their turn comes.
void AskAheadAfter(BootContext& boot, BootStage completed) {
    switch (completed) {
        case BootStage::Configuration:
            AskManifestAhead(boot);
            AskPatchIndexAhead(boot);
            AskBackgroundAhead(boot);
            AskBaseBundleAhead(boot);
            AskLogoAhead(boot);
            ReadLikelyMetadataAhead(boot);
            CompileLikelyCodeAhead(boot);
            break;
        case BootStage::PatchIndex:
            boot.Start(AskAheadAfterPatchIndex(boot));
            break;
        default:
            break;
    }
}

void RunFrom(BootContext& boot, std::size_t index) {
    if (index >= kChain.size()) return;
    StageCallback next;
    if (index + 1 < kChain.size()) {
        next = [runner = boot.Runner(), &boot, index] {
            if (!runner.Get()) return;
            AskAheadAfter(boot, kChain[index].stage);
            RunFrom(boot, index + 1);
        };
    }
    kChain[index].start(boot, std::move(next));
    // The last stage has taken what it asks for: what is left was asked for an address
    // no stage built in the end (the content server changed meanwhile).
    if (index + 1 == kChain.size()) boot.fetches.CancelAhead();
}

}  // namespace

std::span<const ChainStep> BootChain() { return kChain; }

const ChainStep& ChainStepOf(BootStage stage) {
    for (const ChainStep& step : kChain)
        if (step.stage == stage) return step;
    throw Error("boot chain: no step runs this stage");
}

void RunBootChain(BootContext& boot) {
    // The code the data folder's version keys vouch for compiles while the first round
    // trips go out.
    CompileRememberedCodeAhead(boot);
    RunFrom(boot, 0);
}

Routine AskAheadAfterPatchIndex(BootContext& boot) {
    struct Asking {
        BootContext& boot;
        ~Asking() { boot.askingAhead = false; }
    } asking{boot};
    boot.askingAhead = true;
    const std::uint64_t cancellations = boot.fetches.Ahead().Cancellations();
    // Listed once: a cold boot of thousands of images would otherwise ask the disk for
    // each whether an interrupted download of it lies there. The stage, which would
    // make such files, starts only after this pass.
    const std::unordered_set<std::string> partials = boot.fetches.PartialDownloadsPresent();
    std::size_t next = 0;
    std::size_t readsAhead = 0;
    FrameSlice slice;
    while (!AskWebAotMetadataAhead(boot, next, readsAhead, slice, partials)) {
        co_await NextFrame();
        if (boot.fetches.Ahead().Cancellations() != cancellations) co_return;
        slice.Renew();
    }
    AskCodeAhead(boot);
    AskBaseBundleAfterPatchIndex(boot);
}

void ReportProgress(BootStage stage) {
    const ChainStep& step = ChainStepOf(stage);
    if (step.progress) BootContext::LoadingScreen().RefreshProgress(step.progress->value, step.progress->text);
}

}  // namespace bs
