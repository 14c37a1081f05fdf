/*
 * Turns log messages into a bounded block of text and draws it through the GUI service. Messages
 * arrive through a subscription held from enable to disable; Log updates _lines and rebuilds
 * _logStr from them, and the GUI pass only reads that string, so drawing repeats no line
 * splitting.
 */
#include "overlays/console_to_screen.h"

#include <algorithm>

#include "overlays/console_lines.h"
#include "platform/device.h"
#include "platform/services.h"

namespace bs {

namespace {

// The canvas the console is laid out on, stretched to the screen in each direction.
constexpr float kCanvasWidth = 1200;
constexpr float kCanvasHeight = 800;
constexpr Rect kLabelRect{10, 10, 800, 370};
constexpr std::int32_t kMinFontSize = 10;
// The screen assumed when no display was provided (a headless run).
constexpr int kFallbackWidth = 1280;
constexpr int kFallbackHeight = 720;

}  // namespace

void ConsoleToScreen::Log(const std::string& message, const std::string&, LogType) {
    AppendDisplayLines(message, maxLineLength, _lines);
    // Drops the oldest lines from the front: with 53 lines the first 3 go. The size check matters,
    // since with fewer than 50 lines the end of the range would lie before begin().
    if (_lines.size() > maxLines) _lines.erase(_lines.begin(), _lines.end() - static_cast<std::ptrdiff_t>(maxLines));
    _logStr.clear();
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        if (i > 0) _logStr += '\n';
        _logStr += _lines[i];
    }
}

void ConsoleToScreen::OnEnabled() {
    // A nonzero id means the handler is already registered, so a message is not collected twice.
    if (!logSubscription_)
        logSubscription_ = Log::Subscribe(
            [this](const std::string& message, const std::string& stackTrace, LogType type) {
                Log(message, stackTrace, type);
            });
    gui_ = TryService<Gui>();
    if (gui_ && !guiPass_) guiPass_ = gui_->AddPass([this] { OnGui(); });
}

void ConsoleToScreen::OnDisabled() {
    if (logSubscription_) Log::Unsubscribe(logSubscription_);
    logSubscription_ = 0;
    if (gui_ && guiPass_) gui_->RemovePass(guiPass_);
    guiPass_ = 0;
}

void ConsoleToScreen::OnGui() {
    Display* display = TryService<Display>();
    const float width = static_cast<float>(display ? display->Width() : kFallbackWidth);
    const float height = static_cast<float>(display ? display->Height() : kFallbackHeight);
    // Each axis scales on its own: 1920 x 1080 gives 1.6 across and 1.35 down.
    gui_->SetScale({width / kCanvasWidth, height / kCanvasHeight});
    GuiStyle style;
    style.fontSize = std::max(kMinFontSize, fontSize);
    gui_->LabelAt(kLabelRect, _logStr, &style);
}

}  // namespace bs
