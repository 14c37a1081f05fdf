/*
 * Connects a window to the engine for the length of one run. The constructor opens the window,
 * registers services backed by it and adds a draw hook that plays scripted input, draws the frame
 * and takes a screenshot on request. Done reads the flags the hook sets; Finish is called after
 * the last frame to write what is outstanding and report what is missing. The destructor removes
 * the hook and the services again.
 */
#include "player/window_run.h"

#include <iostream>
#include <regex>

#include "backends/device/process_memory_profiler.h"
#include "backends/device/this_machine.h"
#include "backends/window/game_window.h"
#include "engine/engine.h"
#include "platform/device.h"
#include "platform/gui.h"
#include "platform/hot_update.h"
#include "platform/services.h"
#include "player/input/input_player.h"

namespace bs::player {

bool ParseWindowSize(const std::string& text, int& width, int& height) {
    // No leading zero and at most five digits: a size of 0 is refused and std::stoi cannot
    // overflow. The outputs are untouched when the text does not match.
    static const std::regex form(R"(([1-9][0-9]{0,4})[xX]([1-9][0-9]{0,4}))");
    std::smatch match;
    if (!std::regex_match(text, match, form)) return false;
    width = std::stoi(match[1]);
    height = std::stoi(match[2]);
    return true;
}

bool ParseClick(const std::string& text, WindowRunOptions::Click& click) {
    // Zero is allowed here, unlike in a window size, so "0,0@0" is the top left corner in frame 0.
    // There is no room for a sign, and nine digits fit the frame number.
    static const std::regex form(R"(([0-9]{1,5}),([0-9]{1,5})@([0-9]{1,9}))");
    std::smatch match;
    if (!std::regex_match(text, match, form)) return false;
    click = {std::stof(match[1]), std::stof(match[2]), std::stoll(match[3])};
    return true;
}

WindowRun::WindowRun(Engine& engine, const WindowRunOptions& options, HotUpdateRuntime* runtime)
    : engine_(engine), options_(options) {
    WindowOptions windowOptions;
    windowOptions.width = options.width;
    windowOptions.height = options.height;
    window_ = std::make_unique<GameWindow>(windowOptions);
    GameWindow* window = window_.get();

    ProvideService<Gui>(window->Gui());
    // The engine keeps the display as a service; the window itself is owned here.
    ProvideService<Display>(std::shared_ptr<Display>(window, [](Display*) {}));
    ProcessMemoryProfiler::Hooks hooks;
    // Without a runtime the two managed-heap hooks stay unset. With one, they keep its raw
    // pointer, so it must live as long as they can be called.
    if (runtime) {
        hooks.managedHeapBytes = [runtime] { return runtime->HeapBytes(); };
        hooks.collectGarbage = [runtime] { runtime->CollectGarbage(); };
    }
    hooks.unloadUnusedAssets = [window] { window->ReleaseUnusedTextures(); };
    ProvideService<MemoryProfiler>(std::make_shared<ProcessMemoryProfiler>(std::move(hooks)));
    ProvideService<QualitySettings>(std::make_shared<QualityLevels>());
    ProvideService<SystemInfo>(std::make_shared<ThisMachine>());

    // --click is a click event like a script's, through the same SDL events.
    std::vector<InputEvent> input = options.input;
    // Clicks are appended after the script's own events and keep their own frame numbers.
    for (const auto& click : options.clicks) {
        InputEvent event;
        event.kind = InputEvent::Kind::Click;
        event.frame = click.frame;
        event.point = {click.x, click.y};
        input.push_back(event);
    }
    if (!input.empty()) {
        input_ = std::make_unique<InputPlayer>(std::move(input), *window);
        window->Gui()->NoteLabels(input_->FindsLabels());
    }

    start_ = std::chrono::steady_clock::now();
    drawHook_ = engine.AddDrawHook([this] {
        const std::int64_t frame = engine_.FrameCount();
        // With a negative screenshotFrame each frame is captured, since any of them may turn out
        // to be the last.
        const bool wanted = !options_.screenshot.empty() &&
                            (options_.screenshotFrame < 0 || frame == options_.screenshotFrame);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Input goes in before the frame is drawn, and a screenshot the script wants makes this
        // frame a captured one too.
        const bool scripted = input_ && input_->BeforeDraw(frame, seconds);
        window_->DrawFrame(wanted || scripted);
        if (input_) input_->AfterDraw();
        // A named frame is written right here, once; after a failure failed_ prevents another try
        // and lets Finish tell a failed write from a frame that never came.
        if (wanted && options_.screenshotFrame >= 0 && !written_ && !failed_) {
            written_ = window_->WritePng(options_.screenshot);
            failed_ = !written_;
        }
    });
}

bool WindowRun::Done() const {
    return written_ || (options_.endWithInput && input_ && input_->Finished());
}

WindowRun::~WindowRun() {
    // First, because the hook captures `this` and draws into the window about to be destroyed.
    engine_.RemoveDrawHook(drawHook_);
    // The services may outlive the window in the engine: leave none that points at it.
    ProvideService<Display>(nullptr);
    ProvideService<MemoryProfiler>(nullptr);
    ProvideService<SystemInfo>(nullptr);
}

bool WindowRun::Finish() {
    // The script is finished even when no --screenshot was given, since its own screenshots count
    // towards the result.
    const bool inputShot = !input_ || input_->Finish(engine_.FrameCount());
    if (input_) missing_ = input_->MissingScreenshots();
    if (options_.screenshot.empty()) return inputShot;
    // Uses the picture kept from the last captured frame, as no single frame was named.
    if (options_.screenshotFrame < 0 && !failed_) written_ = window_->WritePng(options_.screenshot);
    if (written_) return inputShot;
    missing_.push_back(options_.screenshot);
    // Neither written nor failed means the run ended before the named frame: asking for frame 500
    // of a 300-frame run ends here.
    if (options_.screenshotFrame >= 0 && !failed_)
        std::cerr << "bootshell run: frame " << options_.screenshotFrame << " was never drawn; no screenshot\n";
    else
        std::cerr << "bootshell run: the screenshot could not be written to " << options_.screenshot << '\n';
    return false;
}

}  // namespace bs::player
