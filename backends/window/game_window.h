#pragma once
// A real window: SDL2 with an OpenGL ES 3 context, or SDL's offscreen driver (EGL)
// when there is no display, and Dear ImGui on top. Each frame draws the scene's UI
// widgets (images, sliders, texts, buttons, skeletons), in sibling order, then the
// immediate-mode GUI passes. A frame can be captured before the swap and written
// as a PNG.
//
// The window is also the Display the debugger's screen page reads and changes.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/window/glyph_coverage.h"
#include "backends/window/imgui_gui.h"
#include "backends/window/scripted_input.h"
#include "platform/device.h"
#include "platform/ui_canvas.h"

struct SDL_Window;
union SDL_Event;

namespace bs {

struct WindowOptions {
    int width = 1280;
    int height = 720;
    std::string title = "bootshell";
    // Draw through the offscreen driver; also chosen when there is no display.
    bool offscreen = false;
    // A CJK font: the loading screen's texts are Chinese.
    std::string fontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
};

class TextureCache;

class GameWindow : public Display {
public:
    // Raises bs::Error when no window or GL context can be made.
    explicit GameWindow(WindowOptions options);
    ~GameWindow() override;
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // The GUI to provide as the Gui service.
    std::shared_ptr<ImGuiGui> Gui() const { return gui_; }
    bool Offscreen() const { return offscreen_; }

    // One frame: input, the scene's widgets, the GUI passes, the swap. With capture,
    // the pixels are read before the swap and kept for WritePng.
    void DrawFrame(bool capture);
    // The last captured frame; false (with nothing written) when there is none or the
    // file cannot be written.
    bool WritePng(const std::string& path) const;
    bool HasCapture() const { return !capture_.empty(); }

    // GL textures of pictures nothing references any more are released.
    std::size_t ReleaseUnusedTextures();

    int Width() override;
    int Height() override;
    float Dpi() override;
    Resolution CurrentResolution() override;
    bool FullScreen() override { return fullScreen_; }
    void SetResolution(int width, int height, bool fullScreen) override;

private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool offscreen_ = false;
    bool fullScreen_ = false;
    // Builds the font atlas (again) with the characters noted missing so far.
    void LoadFonts();
    // The scene's UI widgets get the pointer and keys the GUI's windows leave them.
    void TakeCanvasKeys(const SDL_Event& event);
    void ForwardCanvasInput(float width, float height);
    bool canvasHeld_ = false;
    std::string typed_;
    std::vector<ui_canvas::Key> keys_;

    std::string fontPath_;
    std::map<int, struct ImFont*> fonts_;
    GlyphCoverage coverage_;
    std::shared_ptr<ImGuiGui> gui_;
    std::unique_ptr<TextureCache> textures_;
    // Scripted input (backends/window/scripted_input.h) arrives as SDL events too.
    ScriptedMouse scriptedMouse_;
    std::vector<std::uint8_t> capture_;
    int captureWidth_ = 0, captureHeight_ = 0;
};

}  // namespace bs
