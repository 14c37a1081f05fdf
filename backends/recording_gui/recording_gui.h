#pragma once
// The GUI of tests and headless runs. Each pass records every widget with its kind,
// text, style, content colour, size options and the rectangle a simple layout gave
// it; input for the next pass is queued by label, as a user would find the widget:
//
//   gui.Click("FPS:0");          // the button returns true in the next pass
//   gui.Click("", 2);            // the third clickable widget labelled ""
//   gui.Pass();
//   EXPECT_EQ(gui.Find("DEBUGGER")->rect, (Rect{30, 200, 100, 60}));
//
// The layout is deliberately simple: text is measured at half the font size per
// narrow character and the full size per wide one, and flexible space takes nothing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui.h"

namespace bs {

enum class WidgetKind {
    Window, Horizontal, Vertical, ScrollView, Space, FlexibleSpace,
    Box, Label, Button, RepeatButton, Toggle, TextField, TextArea, Slider,
};

std::string_view WidgetKindName(WidgetKind kind);

struct RecordedWidget {
    WidgetKind kind;
    std::string text;
    // The style it was drawn in (the skin's, when the caller gave none), as it was then.
    GuiStyle style;
    Color contentColor;
    bool enabled = true;
    GuiOptions options;
    Rect rect;
    // Toggles: the state it returned. Sliders: the value it returned.
    bool on = false;
    float value = 0;
    // Windows: the identifier; scroll views: the position returned.
    int windowId = 0;
    Vector2 scroll;
    // How deep in groups and windows it sits (0 for a window).
    int depth = 0;
    // The GUI's scale when it was drawn; rect is in the scaled coordinates.
    Vector2 scale{1, 1};

    // Where it lands on the screen, in pixels.
    Rect ScreenRect() const { return {rect.x * scale.x, rect.y * scale.y, rect.width * scale.x, rect.height * scale.y}; }
};

class RecordingGui : public Gui {
public:
    // The screen the layout places windows on.
    void SetScreenSize(float width, float height) { screenWidth_ = width, screenHeight_ = height; }

    // Runs the passes once; the widgets of the last pass replace the earlier ones.
    void Pass();

    const std::vector<RecordedWidget>& Widgets() const { return widgets_; }
    // The index-th widget (in drawing order) whose text is `text`, or nullptr.
    const RecordedWidget* Find(std::string_view text, std::size_t index = 0) const;
    const RecordedWidget* Find(WidgetKind kind, std::string_view text, std::size_t index = 0) const;
    std::vector<const RecordedWidget*> All(WidgetKind kind) const;
    // The texts of the labels of the last pass, in order.
    std::vector<std::string> Labels() const;
    // The widgets drawn after `first` (exclusive) up to the end of its group.
    std::vector<const RecordedWidget*> Inside(const RecordedWidget& first) const;

    // ---- input for the next pass; a widget is found by its text and its index among
    // the clickable widgets (buttons, repeat buttons, toggles) with that text ----
    void Click(std::string text, std::size_t index = 0);
    // The index-th text field or area showing `text` returns `typed` instead.
    void Type(std::string text, std::string typed, std::size_t index = 0);
    // The window titled `title` is dragged by (dx, dy) by its drag area.
    void Drag(std::string title, Vector2 delta);
    // The index-th scroll view returns this position.
    void ScrollTo(std::size_t index, Vector2 position);
    // The index-th slider returns this value (clamped).
    void Slide(std::size_t index, float value);

    Rect Window(int id, Rect rect, const std::function<void(int)>& content, std::string_view title) override;
    void DragWindow(Rect area) override;
    void BeginHorizontal(const GuiStyle* style, GuiOptions options) override;
    void EndHorizontal() override;
    void BeginVertical(const GuiStyle* style, GuiOptions options) override;
    void EndVertical() override;
    Vector2 BeginScrollView(Vector2 position, const GuiStyle* style, GuiOptions options) override;
    void EndScrollView() override;
    void Space(float pixels) override;
    void FlexibleSpace() override;
    void Box(std::string_view text, const GuiStyle* style, GuiOptions options) override;
    void Label(std::string_view text, const GuiStyle* style, GuiOptions options) override;
    bool Button(std::string_view text, const GuiStyle* style, GuiOptions options) override;
    bool RepeatButton(std::string_view text, const GuiStyle* style, GuiOptions options) override;
    bool Toggle(bool value, std::string_view text, const GuiStyle* style, GuiOptions options) override;
    std::string TextField(std::string_view text, const GuiStyle* style, GuiOptions options) override;
    std::string TextArea(std::string_view text, const GuiStyle* style, GuiOptions options) override;
    float HorizontalSlider(float value, float min, float max, GuiOptions options) override;
    void LabelAt(Rect rect, std::string_view text, const GuiStyle* style) override;

private:
    struct Group {
        std::size_t widget;  // index of its own record
        bool horizontal;
        float x, y;          // where the next child goes
        float right, bottom; // extent of the children so far
        float scrollOffsetY = 0;
    };
    // After a child drawn at `child` (as placed, scroll offset included): the next one
    // goes beside or below it, and the group's extent grows to hold it.
    static void Advance(Group& group, const Rect& child);
    struct Input {
        enum class Kind { Click, Type, Drag, Scroll, Slide } kind;
        std::string text;
        std::size_t index = 0;
        std::string typed;
        Vector2 vector;
        float value = 0;
    };

    // Places a widget of that size in the current group and records it.
    RecordedWidget& Place(WidgetKind kind, std::string_view text, const GuiStyle& style, GuiOptions options,
                          float naturalWidth, float naturalHeight);
    RecordedWidget& PlaceText(WidgetKind kind, std::string_view text, const GuiStyle& style, GuiOptions options);
    void Open(WidgetKind kind, const GuiStyle* style, GuiOptions options, bool horizontal);
    void Close();
    // The queued click on the widget drawn now, if any; it is used up.
    bool TakeClick(std::string_view text);
    const Input* FindInput(Input::Kind kind, std::string_view text, std::size_t index) const;
    int FontSize(const GuiStyle& style) const { return style.fontSize > 0 ? style.fontSize : skin_.fontSize; }

    float screenWidth_ = 1280, screenHeight_ = 720;
    std::vector<RecordedWidget> widgets_;
    std::vector<Group> groups_;
    std::vector<Input> pending_, current_;
    // Per pass: how many clickable widgets / text fields / scroll views / sliders with a
    // given text were drawn so far.
    std::vector<std::pair<std::string, std::size_t>> clickableSeen_, fieldsSeen_;
    std::size_t scrollViewsSeen_ = 0, slidersSeen_ = 0;
    std::optional<std::string> dragTitle_;
    bool dragged_ = false;
};

}  // namespace bs
