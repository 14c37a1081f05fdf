// Interface: backends/window (imgui_gui.h) and backends/recording_gui implement it.
#pragma once
// The immediate-mode GUI. A pass re-creates every widget from the caller's state, and
// each widget call returns the user's input of that pass: a button returns true when
// it was clicked, a toggle its new state, a text field its new text, a window and a
// scroll view their moved rectangle and position.
//
//   gui.AddPass([this] { windowRect = gui.Window(0, windowRect, [this](int) { Draw(); }, "DEBUGGER"); });
//
// Layout calls place widgets one after the other inside the current group: a window
// or a vertical group stacks them downwards, a horizontal group left to right.
// Coordinates are pixels from the screen's top-left corner.
//
// Two implementations: the recording GUI (tests; it lists every widget of a pass with
// its rectangle and takes clicks, typing and drags by label) and the window backend.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/math.h"

namespace bs {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// r, g, b, a in 0..1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

enum class TextAnchor {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};

struct GuiStyleState {
    Color textColor{0.9f, 0.9f, 0.9f, 1};
    friend bool operator==(const GuiStyleState&, const GuiStyleState&) = default;
};

// A widget's look. Styles are values: copying the skin's button style gives a style
// of one's own that can change without touching the skin.
struct GuiStyle {
    // The skin style it was copied from ("label", "button", ...), "" for a new one.
    std::string name;
    // 0: the skin's font size.
    int fontSize = 0;
    TextAnchor alignment = TextAnchor::UpperLeft;
    GuiStyleState normal;
    // 0: sized by the content or the size options.
    float fixedWidth = 0;
    float fixedHeight = 0;
    friend bool operator==(const GuiStyle&, const GuiStyle&) = default;
};

// The styles every widget falls back on. Changes are lasting: they apply to every
// later pass of every caller.
inline GuiStyle SkinStyle(std::string name, TextAnchor alignment = TextAnchor::UpperLeft, float fixedWidth = 0,
                          float fixedHeight = 0) {
    GuiStyle style;
    style.name = std::move(name);
    style.alignment = alignment;
    style.fixedWidth = fixedWidth;
    style.fixedHeight = fixedHeight;
    return style;
}

struct GuiSkin {
    GuiStyle box = SkinStyle("box", TextAnchor::UpperCenter);
    GuiStyle label = SkinStyle("label");
    GuiStyle textField = SkinStyle("textfield");
    GuiStyle textArea = SkinStyle("textarea");
    GuiStyle button = SkinStyle("button", TextAnchor::MiddleCenter);
    GuiStyle toggle = SkinStyle("toggle");
    GuiStyle window = SkinStyle("window", TextAnchor::UpperCenter);
    GuiStyle horizontalSlider = SkinStyle("horizontalslider");
    GuiStyle verticalScrollbar = SkinStyle("verticalscrollbar", TextAnchor::UpperLeft, 15, 0);
    GuiStyle verticalScrollbarThumb = SkinStyle("verticalscrollbarthumb", TextAnchor::UpperLeft, 15, 0);
    GuiStyle horizontalScrollbar = SkinStyle("horizontalscrollbar", TextAnchor::UpperLeft, 0, 15);
    GuiStyle horizontalScrollbarThumb = SkinStyle("horizontalscrollbarthumb", TextAnchor::UpperLeft, 0, 15);
    int fontSize = 14;
};

// Size options of one widget or group; unset ones leave the size to the layout.
struct GuiOptions {
    std::optional<float> width;
    std::optional<float> height;
    std::optional<float> maxWidth;
    friend bool operator==(const GuiOptions&, const GuiOptions&) = default;

    static GuiOptions FixedSize(float w, float h) { return {w, h, std::nullopt}; }
    static GuiOptions FixedHeight(float h) { return {std::nullopt, h, std::nullopt}; }
    static GuiOptions FixedWidth(float w) { return {w, std::nullopt, std::nullopt}; }
    static GuiOptions MaxWidth(float w) { return {std::nullopt, std::nullopt, w}; }
};

class Gui {
public:
    using Pass = std::function<void()>;
    virtual ~Gui() = default;

    // ---- passes ----
    // Runs in every drawing pass, in the order added; returns an id for RemovePass.
    int AddPass(Pass pass) {
        passes_.emplace_back(nextPassId_, std::make_shared<Pass>(std::move(pass)));
        return nextPassId_++;
    }
    // Safe from inside a pass.
    void RemovePass(int id) {
        for (auto& entry : passes_)
            if (entry.first == id) entry.second = nullptr;
        if (!runningPasses_) std::erase_if(passes_, [](auto& entry) { return !entry.second; });
    }
    std::size_t PassCount() const {
        std::size_t count = 0;
        for (auto& entry : passes_) count += entry.second != nullptr;
        return count;
    }

    // ---- windows and layout ----
    // Draws a window at rect; content runs at once with the id. Returns the rectangle,
    // moved when the user dragged the window's drag area.
    virtual Rect Window(int id, Rect rect, const std::function<void(int)>& content, std::string_view title) = 0;
    // Inside a window's content: the part of the window (window coordinates) that drags it.
    virtual void DragWindow(Rect area) = 0;
    virtual void BeginHorizontal(const GuiStyle* style = nullptr, GuiOptions options = {}) = 0;
    virtual void EndHorizontal() = 0;
    virtual void BeginVertical(const GuiStyle* style = nullptr, GuiOptions options = {}) = 0;
    virtual void EndVertical() = 0;
    // Returns the new scroll position.
    virtual Vector2 BeginScrollView(Vector2 position, const GuiStyle* style = nullptr, GuiOptions options = {}) = 0;
    virtual void EndScrollView() = 0;
    virtual void Space(float pixels) = 0;
    virtual void FlexibleSpace() = 0;

    // ---- widgets; a null style is the skin's style of that kind ----
    virtual void Box(std::string_view text, const GuiStyle* style = nullptr, GuiOptions options = {}) = 0;
    virtual void Label(std::string_view text, const GuiStyle* style = nullptr, GuiOptions options = {}) = 0;
    // True in the pass the user clicked it.
    virtual bool Button(std::string_view text, const GuiStyle* style = nullptr, GuiOptions options = {}) = 0;
    // True in every pass while the user holds it down.
    virtual bool RepeatButton(std::string_view text, const GuiStyle* style = nullptr, GuiOptions options = {}) = 0;
    // The toggle's new state.
    virtual bool Toggle(bool value, std::string_view text, const GuiStyle* style = nullptr,
                        GuiOptions options = {}) = 0;
    // The field's new text.
    virtual std::string TextField(std::string_view text, const GuiStyle* style = nullptr, GuiOptions options = {}) = 0;
    virtual std::string TextArea(std::string_view text, const GuiStyle* style = nullptr, GuiOptions options = {}) = 0;
    // The slider's new value, in min..max.
    virtual float HorizontalSlider(float value, float min, float max, GuiOptions options = {}) = 0;
    // A label at a rectangle of its own, outside any layout group, in the coordinates
    // of the current scale. Text beyond the rectangle is neither wrapped nor clipped.
    virtual void LabelAt(Rect rect, std::string_view text, const GuiStyle* style = nullptr) = 0;

    // ---- state that lasts across passes ----
    GuiSkin& Skin() { return skin_; }
    // The tint of the widgets drawn from now on.
    Color ContentColor() const { return contentColor_; }
    void SetContentColor(Color color) { contentColor_ = color; }
    // Widgets drawn while it is false show but take no input.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    // The transform of what is drawn from now on: a scale about the screen's top-left
    // corner, each direction on its own (a virtual canvas stretched to the screen).
    // Every pass starts unscaled.
    Vector2 Scale() const { return scale_; }
    void SetScale(Vector2 scale) { scale_ = scale; }

protected:
    // Backends call it once per drawing pass; an error raised by one pass is logged and
    // the other passes still run.
    void RunPasses() {
        ++runningPasses_;
        const std::size_t count = passes_.size();
        for (std::size_t i = 0; i < count; ++i) {
            auto pass = passes_[i].second;  // alive even if it removes itself
            if (!pass) continue;
            contentColor_ = Color{};
            enabled_ = true;
            scale_ = Vector2{1, 1};
            try {
                (*pass)();
            } catch (const std::exception& e) {
                Log::Error(std::string("GUI pass: ") + e.what());
            }
        }
        --runningPasses_;
        if (!runningPasses_) std::erase_if(passes_, [](auto& entry) { return !entry.second; });
    }

    GuiSkin skin_;
    Color contentColor_;
    bool enabled_ = true;
    Vector2 scale_{1, 1};

private:
    std::vector<std::pair<int, std::shared_ptr<Pass>>> passes_;
    int nextPassId_ = 1;
    int runningPasses_ = 0;
};

}  // namespace bs
