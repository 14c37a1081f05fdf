#pragma once
// The immediate-mode GUI drawn with Dear ImGui. Where the two differ:
//   - layout: a horizontal group puts each item on the line of the one before; a
//     flexible space takes nothing; a vertical group in a style is framed;
//   - font size: the fonts are loaded at a few sizes and a style takes the nearest;
//   - the skin's scroll bars: the widest of their fixed widths and heights becomes
//     ImGui's one scroll-bar size, for the next frame on;
//   - windows are moved only by their drag area, never by ImGui itself, so the
//     rectangle a caller stores stays the truth;
//   - the scale applies to placed labels only (LabelAt), whose glyphs are stretched
//     in each direction; windows and their layout are drawn unscaled.
// docs/window.md says the same for game teams.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backends/window/glyph_coverage.h"
#include "backends/window/label_table.h"
#include "platform/gui.h"

struct ImFont;
struct ImVec2;

namespace bs {

class ImGuiGui : public Gui {
public:
    // fonts: font size in pixels -> the font loaded at that size; the smallest serves
    // as the skin's default.
    ImGuiGui(std::map<int, ImFont*> fonts, GlyphCoverage& coverage) : fonts_(std::move(fonts)), coverage_(coverage) {}
    // After the font atlas was built again.
    void SetFonts(std::map<int, ImFont*> fonts) { fonts_ = std::move(fonts); }

    // Between ImGui::NewFrame and ImGui::Render: BeginFrame, then whatever is drawn
    // behind the passes (noting its widgets in NotedLabels), then DrawPasses.
    void BeginFrame();
    void DrawPasses();

    // Scripted input finds widgets by label in the last frame drawn. Off by default:
    // a window nobody scripts notes nothing.
    void NoteLabels(bool on) { noteLabels_ = on; }
    std::optional<Rect> FindLabel(std::string_view pattern) const { return labels_.Find(pattern); }
    // The widgets of the last frame drawn, in drawing order; empty unless noted.
    std::vector<NotedWidget> NotedWidgets() const { return labels_.All(); }
    // Where the frame's widgets are noted, or nullptr when they are not.
    LabelTable* NotedLabels() { return noteLabels_ ? &labels_ : nullptr; }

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
    // Drawn behind every window, at any font size, stretched by the scale.
    void LabelAt(Rect rect, std::string_view text, const GuiStyle* style) override;

private:
    struct Group {
        bool horizontal;
        bool framed;
        int items = 0;
        // A fixed width (0: none) and where the group starts, so what it holds keeps
        // inside it; ImGui's groups take whatever their items need.
        float width = 0;
        float startX = 0;
        // Rows: their ordinal in the pass, the room they had, and the text fields
        // without a width they hold, which share what the rest of the row leaves.
        int row = -1;
        float room = 0;
        int flexFields = 0;
        float flexWidth = 0;
    };
    // What a row held in the last pass: ImGui cannot look ahead along a row, so a row's
    // text fields share its room by what the row needed the pass before.
    struct RowMemory {
        int flexFields = 0;
        float othersWidth = 0;
    };
    std::map<int, RowMemory> rowMemory_;
    int rows_ = 0;
    // The width for a text field with none of its own; 0 leaves ImGui's.
    float FlexFieldWidth();
    void BeginGroup(bool horizontal, const GuiStyle* style, GuiOptions options);
    // The room left in the innermost group of a fixed width, from the cursor; 0 when no
    // group fixes one.
    float RoomLeft() const;
    // Places the next item: on the same line inside a horizontal group, unless an item
    // of that width (0: unknown) would run past the window's right edge.
    void NextItem(float width = 0);
    // A framed widget's room for its caption: the text and the frame's padding.
    ImVec2 FramedSize(std::string_view text) const;
    ImVec2 ButtonSize(std::string_view text, const GuiStyle& look, const GuiOptions& options) const;
    void PushButtonLook(const GuiStyle& look);
    void PushLook(const GuiStyle& style);
    void PopLook();
    ImFont* FontFor(int size) const;
    // After the widget's item: its visible part, when labels are noted, with the room
    // its text needs.
    void NoteLabel(std::string_view text, std::string_view kind, ImVec2 needed);
    // While the widget's font is pushed: characters it lacks, for the next atlas.
    void NoteGlyphs(std::string_view text) { coverage_.Note(ImGui::GetFont(), text); }

    std::map<int, ImFont*> fonts_;
    GlyphCoverage& coverage_;
    std::vector<Group> groups_;
    int nextId_ = 0;
    int scrollViews_ = 0;
    int scrollDepth_ = 0;
    // Per scroll view of a pass: the position it reported last, so a caller's own
    // change (a test, a reset) is told apart from the user's scrolling.
    std::map<int, Vector2> scrollReported_;
    // How far the current window was dragged this frame, and which windows are held.
    float dragX_ = 0, dragY_ = 0;
    std::map<int, bool> windowDragged_;
    int currentWindow_ = -1;
    bool noteLabels_ = false;
    LabelTable labels_;
};

}  // namespace bs
