#pragma once
// The boot chain as data: the loader's steps in the order they run, each with the stage
// it starts, the progress and status text that stage reports, and the step its
// completion runs. Reordering stages, or adding one, is an edit of this table
// (boot/boot_chain.cpp) and of the stage's own file.
//
// A stage invokes its completion at most once, when its work is done; a stage that
// fails ends the sequence (BootContext::EndSequence) and never invokes it. A stage may
// complete before its own call returns, so several stages can run inside one call.
#include <optional>
#include <span>

#include "fetch/fetch_callbacks.h"
#include "platform/routine.h"

namespace bs {

class BootContext;

enum class BootStage {
    ReleaseIndex,
    Configuration,
    BackgroundAnimation,
    Manifest,
    PatchIndex,
    Background,
    Logo,
    WebMetadata,
    PackageMetadata,
    Code,
    Game,
};

// What the loading screen shows while a stage works: RefreshProgress(value, text).
struct StageProgress {
    float value;
    const char* text;
};

// Starts a stage; `next` is the step its completion runs.
using StageStart = void (*)(BootContext& boot, StageCallback next);

struct ChainStep {
    // The loader's step that starts the stage ("LoadPathCallBack", "callback1" ...).
    const char* step;
    BootStage stage;
    // The loader's stage operation ("LoadHotFixConf", "LoadDllMd5" ...).
    const char* stageName;
    StageStart start;
    // What the stage reports; none for the stages that report nothing.
    std::optional<StageProgress> progress;
    // The step the stage's completion runs; nullptr for the last.
    const char* next;
};

// What StartGame(true) shows before the chain's first step.
inline constexpr StageProgress kChainStartProgress{0.25f, "加载代码"};

// The whole chain, first step first.
std::span<const ChainStep> BootChain();
const ChainStep& ChainStepOf(BootStage stage);

// Runs the chain from its first step. Each completion goes on only while the runner of
// `boot` (the loader) is alive, so a stage finishing after the loader was destroyed
// never touches it.
void RunBootChain(BootContext& boot);

// What the chain asks ahead once the manifest (and the patch index) is in: every image
// the web metadata stage will download, then the code and the base bundle. Thousands of
// images make a long pass, so it asks a slice a frame (boot/frame_slice.h; the first one
// inside the call that starts it) while BootContext::askingAhead holds, and the web
// stage starts its own requests after it. Once what was asked ahead is cancelled (the
// sequence halted) it asks nothing more.
Routine AskAheadAfterPatchIndex(BootContext& boot);

// Shows the stage's progress and status text from its row of the chain.
void ReportProgress(BootStage stage);

}  // namespace bs
