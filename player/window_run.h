#pragma once
// `bootshell run --window`: the window the run draws into, the services it provides
// (the GUI, the display, memory and quality figures) and the screenshot.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/input/input_event.h"

namespace bs {
class Engine;
class GameWindow;
class HotUpdateRuntime;
}  // namespace bs

namespace bs::player {

class InputPlayer;

struct WindowRunOptions {
    int width = 1280;
    int height = 720;
    // Empty: no screenshot.
    std::string screenshot;
    // The frame to capture; negative: the last frame drawn.
    std::int64_t screenshotFrame = -1;
    // Scripted clicks: the left button goes down at (x, y) in frame N and up in N + 1.
    struct Click {
        float x, y;
        std::int64_t frame;
    };
    std::vector<Click> clicks;
    // Scripted input (--input), played before the clicks, which join it as click events.
    std::vector<InputEvent> input;
    // The run ends once the script's last event was carried out.
    bool endWithInput = false;
};

// "70,240@10" -> a click at (70, 240) in frame 10; false for anything else.
bool ParseClick(const std::string& text, WindowRunOptions::Click& click);

// "1280x720" -> width and height; false for anything else.
bool ParseWindowSize(const std::string& text, int& width, int& height);

class WindowRun {
public:
    // Opens the window (offscreen when there is no display), provides the services and
    // draws every frame of the engine from now on. Raises bs::Error when no window
    // can be made.
    WindowRun(Engine& engine, const WindowRunOptions& options, HotUpdateRuntime* runtime);
    ~WindowRun();

    // True once the frame asked for was captured and written, or the script asked to
    // end with was carried out: the run can end.
    bool Done() const;
    // Writes the last frame's screenshot when no frame was named; false (with the
    // reason on stderr) when a screenshot asked for, by option or script, was not written.
    bool Finish();
    // After a Finish that returned false: the screenshots that were not written, by
    // path (and the script's line), for the report.
    const std::vector<std::string>& MissingScreenshots() const { return missing_; }

private:
    Engine& engine_;
    WindowRunOptions options_;
    std::unique_ptr<GameWindow> window_;
    std::unique_ptr<InputPlayer> input_;
    std::chrono::steady_clock::time_point start_;
    int drawHook_ = 0;
    bool written_ = false;
    bool failed_ = false;
    std::vector<std::string> missing_;
};

}  // namespace bs::player
