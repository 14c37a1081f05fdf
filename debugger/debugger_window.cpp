// The window in its two forms, and the tab bar of the expanded one.
#include <algorithm>
#include <string>

#include "debugger/debugger.h"
#include "debugger/debugger_colors.h"
#include "platform/device.h"
#include "platform/services.h"

namespace bs {

namespace {
constexpr Rect kDragStrip{0, 0, 10000, 20};
// The screen a window is sized for when no display was provided (a headless run).
constexpr int kFallbackWidth = 1280;
constexpr int kFallbackHeight = 720;
}  // namespace

int Debugger::ScreenWidth() const {
    Display* display = TryService<Display>();
    return display ? display->Width() : kFallbackWidth;
}

int Debugger::ScreenHeight() const {
    Display* display = TryService<Display>();
    return display ? display->Height() : kFallbackHeight;
}

void Debugger::OnGui() {
    if (!AllowDebugging || !gui_) return;
    StartDebugging();
    if (_expansion) KeepExpandedOnScreen();
    // The content runs inside the call and may resize the window (the frame-rate
    // button); the toolkit only moves it, so the size is kept and the position taken.
    const Rect moved = gui_->Window(
        0, _windowRect,
        [this](int) {
            if (_expansion)
                ExpansionGUIWindow();
            else
                ShrinkGUIWindow();
        },
        "DEBUGGER");
    _windowRect.x = moved.x;
    _windowRect.y = moved.y;
}

void Debugger::KeepExpandedOnScreen() {
    // Sized for the screen it was expanded on; a screen that became smaller since (a
    // switch to full screen, a turned device) would leave its right part and its last
    // tabs beyond the edge, so it takes the width it would be expanded to now.
    const float width = static_cast<float>(ScreenWidth() - 60);
    if (_windowRect.width > width) _windowRect.width = std::max(100.0f, width);
}

void Debugger::ShrinkGUIWindow() {
    Gui& gui = *gui_;
    gui.DragWindow(kDragStrip);
    gui.SetContentColor(_fpsColor);
    if (gui.Button("FPS:" + std::to_string(_fps), &gui.Skin().button, GuiOptions::FixedSize(80, 30))) {
        _expansion = true;
        _windowRect.width = static_cast<float>(ScreenWidth() - 60);
        _windowRect.height = static_cast<float>(ScreenHeight() / 2);
    }
    gui.SetContentColor(debugger_colors::kWhite);
}

void Debugger::ExpansionGUIWindow() {
    Gui& gui = *gui_;
    gui.DragWindow(kDragStrip);
    gui.BeginHorizontal();
    gui.SetContentColor(_fpsColor);
    if (gui.Button("FPS:" + std::to_string(_fps), &btnStyle, GuiOptions::FixedHeight(30))) {
        _expansion = false;
        _windowRect.width = 100;
        _windowRect.height = 60;
    }
    const auto& table = DebuggerPageTable();
    if (pages_.empty())
        for (const DebuggerPageBinding& binding : table) pages_.push_back(binding.make());
    DebuggerPageContext page{*this, gui, labelStyle, btnStyle, biggerFontStyle, _scrollSystemView};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto type = static_cast<DebugType>(i);
        // Read after the previous tab's click: a click shows in the next tab's colour
        // within the same pass.
        gui.SetContentColor(_debugType == type ? debugger_colors::kWhite : debugger_colors::kGrey);
        if (gui.Button(table[i].tab, &btnStyle, GuiOptions::FixedHeight(30))) {
            _debugType = type;
            pages_[i]->OnTabClicked(page);
        }
    }
    gui.SetContentColor(debugger_colors::kWhite);
    gui.EndHorizontal();

    const auto selected = static_cast<std::size_t>(_debugType);
    if (selected < pages_.size()) pages_[selected]->OnPageGUI(page);
}

}  // namespace bs
