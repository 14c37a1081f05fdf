/*
 * Owns the SDL window, its OpenGL ES context and the ImGui context, and draws one frame per
 * DrawFrame call. A frame drains the events, rebuilds the fonts if characters were missing, passes
 * input to the scene's widgets, paints those behind the GUI, and then renders and swaps. The glyph
 * coverage links the frames: drawing notes characters in it and LoadFonts builds the next atlas
 * from it. A captured frame stays in memory until the next capture, for WritePng to save.
 */
#include "backends/window/game_window.h"

#include <SDL.h>
#include <GLES3/gl3.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>

#include "backends/window/canvas_painter.h"
#include "backends/window/texture_cache.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/ui_canvas.h"

namespace bs {

namespace {

// The sizes the fonts are loaded at; a style takes the nearest.
constexpr int kFontSizes[] = {16, 24, 32};

// The dark style's panels and buttons let what lies behind show through; over a game
// that draws text everywhere, the GUI's own text would be hard to read. Each is mixed
// with the window's background instead, to the same look without the see-through.
void MakePanelsOpaque(ImGuiStyle& style) {
    // A copy, made opaque before the mixing. A channel of 0.8 with alpha 0.4 over a background of
    // 0.1 becomes 0.32 + 0.06 = 0.38.
    ImVec4 background = style.Colors[ImGuiCol_WindowBg];
    background.w = 1;
    style.Colors[ImGuiCol_WindowBg] = background;
    for (ImGuiCol part : {ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered,
                          ImGuiCol_FrameBgActive, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed,
                          ImGuiCol_ScrollbarBg, ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive,
                          ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive}) {
        ImVec4& c = style.Colors[part];
        c = {c.x * c.w + background.x * (1 - c.w), c.y * c.w + background.y * (1 - c.w),
             c.z * c.w + background.z * (1 - c.w), 1};
    }
}

// Looks only at whether a variable is set, not at whether a display server answers.
bool HasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

}  // namespace

GameWindow::GameWindow(WindowOptions options) : offscreen_(options.offscreen || !HasDisplay()) {
    // SDL picks its video driver during SDL_Init, so the hint has to come first.
    if (offscreen_) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw Error(std::string("window: SDL could not start: ") + SDL_GetError());
    // These take effect when the window and context are created, so they are set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const Uint32 flags = SDL_WINDOW_OPENGL | (offscreen_ ? 0u : SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                               options.height, flags);
    if (!window_) {
        // A constructor that throws gets no destructor call, so what exists by now is undone by
        // hand. The message is copied first because the clean-up may change it.
        std::string error = SDL_GetError();
        SDL_Quit();
        throw Error("window: no window could be made: " + error);
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        std::string error = SDL_GetError();
        SDL_DestroyWindow(window_);
        SDL_Quit();
        throw Error("window: no OpenGL ES 3 context could be made: " + error);
    }
    SDL_GL_MakeCurrent(window_, context_);
    SDL_GL_SetSwapInterval(0);  // the engine paces the frames

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui::StyleColorsDark();
    MakePanelsOpaque(ImGui::GetStyle());
    fontPath_ = options.fontPath;
    if (!std::filesystem::exists(fontPath_))
        Log::Error("window: no CJK font at " + fontPath_ + "; Chinese texts will not show");
    LoadFonts();
    ImGui_ImplSDL2_InitForOpenGL(window_, context_);
    ImGui_ImplOpenGL3_Init("#version 300 es");

    gui_ = std::make_shared<ImGuiGui>(fonts_, coverage_);
    textures_ = std::make_unique<TextureCache>();
}

// Clearing the atlas frees its ImFont objects, so each pointer handed out before is dead
// afterwards. Whoever reloads must pass the new fonts_ to the GUI before it draws again.
void GameWindow::LoadFonts() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    fonts_.clear();
    if (std::filesystem::exists(fontPath_)) {
        // ImGui keeps the pointer, not a copy, so the ranges must stay alive until Build below.
        const ImWchar* ranges = coverage_.BuildRanges(*io.Fonts);
        for (int size : kFontSizes)
            if (ImFont* font = io.Fonts->AddFontFromFileTTF(fontPath_.c_str(), static_cast<float>(size), nullptr, ranges))
                fonts_[size] = font;
    }
    // ImGui's built-in font, filed under its own size of 13, keeps the map from being empty when
    // the file is absent or fails to load.
    if (fonts_.empty()) fonts_[13] = io.Fonts->AddFontDefault();
    io.Fonts->Build();
}

GameWindow::~GameWindow() {
    // Members are destroyed only after this body, when the GL context is gone, so the texture
    // cache is dropped here first. The rest goes in reverse order of its making.
    textures_.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
}

void GameWindow::DrawFrame(bool capture) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        scriptedMouse_.Take(event);
        TakeCanvasKeys(event);
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
            Application::Quit();
    }
    // Text of the last frame named characters the atlas lacks: build it again with them,
    // between frames, so the next frame shows them.
    if (coverage_.HasMissing()) {
        LoadFonts();
        // The texture on the GPU still shows the old atlas, whose glyph positions no longer match.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
        gui_->SetFonts(fonts_);
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The SDL backend may update the mouse just above, and ImGui::NewFrame derives clicks from it,
    // so the scripted state goes in between.
    scriptedMouse_.Apply();
    ImGui::NewFrame();
    const float width = static_cast<float>(Width()), height = static_cast<float>(Height());
    // Needs the clicks and capture flags ImGui::NewFrame has just worked out, and runs before
    // painting so that this frame shows the result.
    ForwardCanvasInput(width, height);
    gui_->BeginFrame();
    PaintCanvas(*ImGui::GetBackgroundDrawList(), width, height, fonts_, *textures_, coverage_, gui_->NotedLabels());
    gui_->DrawPasses();
    ImGui::Render();

    int drawableWidth = 0, drawableHeight = 0;
    // In pixels, which on a high-DPI display can be more than the window size used for layout.
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glClearColor(0.06f, 0.07f, 0.09f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (capture) {
        capture_.resize(static_cast<std::size_t>(drawableWidth) * drawableHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Read before the swap, after which the back buffer's content is undefined.
        glReadPixels(0, 0, drawableWidth, drawableHeight, GL_RGBA, GL_UNSIGNED_BYTE, capture_.data());
        captureWidth_ = drawableWidth;
        captureHeight_ = drawableHeight;
    }
    SDL_GL_SwapWindow(window_);
}

// Only collects; ForwardCanvasInput delivers later in the same frame. Key repeats are not
// filtered, so a held Backspace counts again with each repeat.
void GameWindow::TakeCanvasKeys(const SDL_Event& event) {
    if (event.type == SDL_TEXTINPUT) {
        typed_ += event.text.text;
    } else if (event.type == SDL_KEYDOWN) {
        switch (event.key.keysym.scancode) {
            case SDL_SCANCODE_BACKSPACE: keys_.push_back(ui_canvas::Key::Backspace); break;
            case SDL_SCANCODE_RETURN:
            case SDL_SCANCODE_KP_ENTER: keys_.push_back(ui_canvas::Key::Return); break;
            case SDL_SCANCODE_ESCAPE: keys_.push_back(ui_canvas::Key::Escape); break;
            default: break;
        }
    }
}

// canvasHeld_ carries a press across frames. At most one pointer call is made per frame, so a
// release reaches the widgets in a later frame than its press.
void GameWindow::ForwardCanvasInput(float width, float height) {
    const ImGuiIO& io = ImGui::GetIO();
    const ui_canvas::View view{width, height};
    const Vector2 at = view.ToCanvas(io.MousePos.x, io.MousePos.y);
    // A press over one of the GUI's windows is the GUI's; one over the canvas goes to the
    // scene's widgets, and so does the rest of it (moves, the release) wherever it goes.
    if (!canvasHeld_ && io.MouseClicked[0] && ImGui::IsMousePosValid() && !io.WantCaptureMouse) {
        canvasHeld_ = true;
        ui_canvas::PointerDown(at, view);
    } else if (canvasHeld_ && io.MouseDown[0]) {
        ui_canvas::PointerMove(at, view);
    } else if (canvasHeld_) {
        canvasHeld_ = false;
        ui_canvas::PointerUp(at, view);
    }
    // The keyboard is a scene field's while it has it and no GUI text field is active.
    if (ui_canvas::FocusedField() && !io.WantTextInput) {
        if (!typed_.empty()) ui_canvas::TypeText(typed_);
        for (ui_canvas::Key key : keys_) ui_canvas::PressKey(key);
        // Asked again because the keys just sent may have ended the focus. Without text input
        // started, SDL sends no text events and typed_ stays empty.
        if (ui_canvas::FocusedField() && !SDL_IsTextInputActive()) SDL_StartTextInput();
    }
    // Dropped even when no field took them, so that they do not turn up in a field focused later.
    typed_.clear();
    keys_.clear();
}

// False when no frame was captured or the file cannot be written.
bool GameWindow::WritePng(const std::string& path) const {
    if (capture_.empty()) return false;
    // GL rows run bottom to top.
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(path.c_str(), captureWidth_, captureHeight_, 4, capture_.data(), captureWidth_ * 4) != 0;
}

std::size_t GameWindow::ReleaseUnusedTextures() { return textures_->ReleaseUnused(); }

int GameWindow::Width() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return w;
}

int GameWindow::Height() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return h;
}

float GameWindow::Dpi() {
    float dpi = 0;
    const int display = SDL_GetWindowDisplayIndex(window_);
    // Falls back to 96 when SDL knows no display or no density for it.
    if (display < 0 || SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0 || dpi <= 0) return 96;
    return dpi;
}

Resolution GameWindow::CurrentResolution() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.w > 0)
        return {mode.w, mode.h, mode.refresh_rate};
    // Without a usable display mode, the window's own size stands in, with a refresh rate of 0 for
    // unknown.
    return {Width(), Height(), 0};
}

// Full screen keeps the desktop's resolution, so width and height count only for a window. The
// switch comes first, so that the size is applied after full screen has been left.
void GameWindow::SetResolution(int width, int height, bool fullScreen) {
    if (fullScreen != fullScreen_) {
        if (SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
            Log::Warning(std::string("window: full-screen switch failed: ") + SDL_GetError());
        fullScreen_ = fullScreen;
    }
    if (!fullScreen && width > 0 && height > 0) SDL_SetWindowSize(window_, width, height);
}

}  // namespace bs
