#include "backends/window/imgui_gui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

namespace bs {

namespace {

ImVec4 Tint(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

float Or(const std::optional<float>& option, float fixed, float otherwise = 0) {
    if (option) return *option;
    return fixed > 0 ? fixed : otherwise;
}

ImVec2 SizeOf(const GuiStyle& style, const GuiOptions& options) {
    float width = Or(options.width, style.fixedWidth);
    if (options.maxWidth && width > *options.maxWidth) width = *options.maxWidth;
    return {width, Or(options.height, style.fixedHeight)};
}

}  // namespace

void ImGuiGui::BeginFrame() { labels_.Clear(); }

void ImGuiGui::DrawPasses() {
    ImGui::GetStyle().ScrollbarSize =
        std::max({skin_.verticalScrollbar.fixedWidth, skin_.horizontalScrollbar.fixedHeight, 10.0f});
    nextId_ = 0;
    scrollViews_ = 0;
    scrollDepth_ = 0;
    rows_ = 0;
    groups_.clear();
    RunPasses();
}

void ImGuiGui::NoteLabel(std::string_view text, std::string_view kind, ImVec2 needed) {
    NoteGlyphs(text);
    if (!noteLabels_ || !ImGui::IsItemVisible()) return;
    // The part that shows: a widget half scrolled out of a view is clicked where it is seen.
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 clipMin = drawList->GetClipRectMin(), clipMax = drawList->GetClipRectMax();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float x0 = std::max(min.x, clipMin.x), y0 = std::max(min.y, clipMin.y);
    const float x1 = std::min(max.x, clipMax.x), y1 = std::min(max.y, clipMax.y);
    NotedWidget widget;
    widget.label.assign(text);
    widget.kind = kind;
    widget.visible = {x0, y0, x1 - x0, y1 - y0};
    widget.item = {min.x, min.y, max.x - min.x, max.y - min.y};
    widget.neededWidth = needed.x;
    widget.neededHeight = needed.y;
    widget.scrolled = scrollDepth_ > 0;
    labels_.Note(widget);
}

ImVec2 ImGuiGui::FramedSize(std::string_view text) const {
    const ImVec2 textSize = ImGui::CalcTextSize(text.data(), text.data() + text.size(), true);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    return {textSize.x + 2 * padding.x, textSize.y + 2 * padding.y};
}

ImFont* ImGuiGui::FontFor(int size) const {
    if (fonts_.empty()) return nullptr;
    if (size <= 0) size = skin_.fontSize;
    ImFont* best = fonts_.begin()->second;
    int bestDistance = 1 << 30;
    for (auto& [loaded, font] : fonts_)
        if (std::abs(loaded - size) < bestDistance) bestDistance = std::abs(loaded - size), best = font;
    return best;
}

void ImGuiGui::PushLook(const GuiStyle& style) {
    if (ImFont* font = FontFor(style.fontSize)) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, Tint(style.normal.textColor, contentColor_));
    if (!enabled_) ImGui::BeginDisabled();
}

void ImGuiGui::PopLook() {
    if (!enabled_) ImGui::EndDisabled();
    ImGui::PopStyleColor();
    if (!fonts_.empty()) ImGui::PopFont();
}

void ImGuiGui::NextItem(float width) {
    if (groups_.empty()) return;
    Group& group = groups_.back();
    if (group.horizontal && group.items > 0) {
        // An item that would run past the window's right edge starts a new line at the
        // row's left instead, so a row of tabs in a narrow window stays whole.
        const float after = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        if (width <= 0 || after + width <= right) ImGui::SameLine();
    }
    ++group.items;
}

// ---- windows ----

Rect ImGuiGui::Window(int id, Rect rect, const std::function<void(int)>& content, std::string_view title) {
    ImGui::SetNextWindowPos({rect.x, rect.y}, ImGuiCond_Always);
    ImGui::SetNextWindowSize({rect.width, rect.height}, ImGuiCond_Always);
    const std::string name = std::string(title) + "##window" + std::to_string(id);
    auto savedGroups = std::move(groups_);
    groups_.clear();
    currentWindow_ = id;
    dragX_ = dragY_ = 0;
    // The caller's rectangle is the whole window: its content scrolls in scroll views only.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (ImFont* font = FontFor(0)) ImGui::PushFont(font);
    NoteGlyphs(title);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {4, 4});
    const bool open = ImGui::Begin(name.c_str(), nullptr, flags);
    ImGui::PopStyleVar();
    if (open && content) content(id);
    ImGui::End();
    if (!fonts_.empty()) ImGui::PopFont();
    groups_ = std::move(savedGroups);
    currentWindow_ = -1;
    if (dragX_ != 0 || dragY_ != 0) {
        // A drag never takes the window's top strip off the screen, where nobody could
        // take hold of it again.
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        constexpr float kKeptInSight = 40;
        rect.x = std::clamp(rect.x + dragX_, std::min(rect.x, kKeptInSight - rect.width),
                            std::max(rect.x, display.x - kKeptInSight));
        rect.y = std::clamp(rect.y + dragY_, std::min(rect.y, 0.0f), std::max(rect.y, display.y - kKeptInSight));
    }
    return rect;
}

void ImGuiGui::DragWindow(Rect area) {
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 min{origin.x + area.x, origin.y + area.y};
    const ImVec2 max{origin.x + std::min(area.x + area.width, size.x), origin.y + std::min(area.y + area.height, size.y)};
    const ImGuiIO& io = ImGui::GetIO();
    bool& dragged = windowDragged_[currentWindow_];
    // Unclipped: the drag area starts at the window's top, under ImGui's title bar, which
    // lies outside the content's clip rectangle.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        dragged = false;
    } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        // The press frame moves nothing: the pointer's travel to the press (a touch lands
        // anywhere, far from where the pointer was) is no drag.
        dragged = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                  ImGui::IsMouseHoveringRect(min, max, false);
    } else if (dragged) {
        dragX_ += io.MouseDelta.x;
        dragY_ += io.MouseDelta.y;
    }
}

// ---- layout ----

void ImGuiGui::BeginGroup(bool horizontal, const GuiStyle* style, GuiOptions options) {
    NextItem();
    ImGui::BeginGroup();
    const float width = options.width.value_or(0);
    // The group is at least that wide, so a next column starts after it.
    if (width > 0) ImGui::Dummy({width, 0});
    Group group{horizontal, style != nullptr, 0, width, ImGui::GetCursorPosX()};
    if (horizontal) {
        group.row = rows_++;
        group.room = width > 0 ? width : RoomLeft();
        if (group.room <= 0) group.room = ImGui::GetContentRegionAvail().x;
    }
    groups_.push_back(group);
}

float ImGuiGui::FlexFieldWidth() {
    if (groups_.empty()) return 0;
    Group& group = groups_.back();
    if (!group.horizontal) return RoomLeft();
    ++group.flexFields;
    const auto memory = rowMemory_.find(group.row);
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 80;  // the first pass of a row, before it was measured
    if (memory != rowMemory_.end() && memory->second.flexFields > 0) {
        const float spacing = style.ItemSpacing.x * static_cast<float>(memory->second.flexFields);
        width = (group.room - memory->second.othersWidth - spacing) / static_cast<float>(memory->second.flexFields);
    }
    width = std::max(30.0f, width);
    group.flexWidth += width;
    return width;
}

float ImGuiGui::RoomLeft() const {
    for (auto it = groups_.rbegin(); it != groups_.rend(); ++it)
        if (it->width > 0) return std::max(1.0f, it->startX + it->width - ImGui::GetCursorPosX());
    return 0;
}

void ImGuiGui::BeginHorizontal(const GuiStyle* style, GuiOptions options) { BeginGroup(true, style, options); }

void ImGuiGui::EndHorizontal() {
    if (groups_.empty()) return;
    const Group group = groups_.back();
    const bool framed = group.framed;
    groups_.pop_back();
    ImGui::EndGroup();
    if (group.row >= 0) {
        const float spacing = ImGui::GetStyle().ItemSpacing.x * static_cast<float>(group.flexFields);
        rowMemory_[group.row] = {group.flexFields,
                                 std::max(0.0f, ImGui::GetItemRectSize().x - group.flexWidth - spacing)};
    }
    if (framed)
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            ImGui::GetColorU32(ImGuiCol_Border));
}

void ImGuiGui::BeginVertical(const GuiStyle* style, GuiOptions options) { BeginGroup(false, style, options); }

void ImGuiGui::EndVertical() { EndHorizontal(); }

Vector2 ImGuiGui::BeginScrollView(Vector2 position, const GuiStyle*, GuiOptions options) {
    NextItem();
    const int ordinal = scrollViews_++;
    ++scrollDepth_;
    ImGui::BeginChild(static_cast<ImGuiID>(0x5C0000 + ordinal),
                      {options.width.value_or(RoomLeft()), options.height.value_or(0)}, true,
                      ImGuiWindowFlags_HorizontalScrollbar);
    auto reported = scrollReported_.find(ordinal);
    Vector2 now{ImGui::GetScrollX(), ImGui::GetScrollY()};
    if (reported != scrollReported_.end() && (reported->second.x != position.x || reported->second.y != position.y)) {
        ImGui::SetScrollX(position.x);
        ImGui::SetScrollY(position.y);
        now = position;
    }
    scrollReported_[ordinal] = now;
    // A window of its own: what it holds measures from its own left edge and width.
    groups_.push_back({false, false, 0, ImGui::GetContentRegionAvail().x, ImGui::GetCursorPosX()});
    return now;
}

void ImGuiGui::EndScrollView() {
    if (scrollDepth_ > 0) --scrollDepth_;
    if (!groups_.empty()) groups_.pop_back();
    ImGui::EndChild();
}

void ImGuiGui::Space(float pixels) {
    const bool horizontal = !groups_.empty() && groups_.back().horizontal;
    NextItem();
    ImGui::Dummy(horizontal ? ImVec2{pixels, 0} : ImVec2{0, pixels});
}

void ImGuiGui::FlexibleSpace() {}

// ---- widgets ----

void ImGuiGui::Box(std::string_view text, const GuiStyle* style, GuiOptions options) {
    Label(text, style ? style : &skin_.box, options);
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                        ImGui::GetColorU32(ImGuiCol_Border));
}

void ImGuiGui::Label(std::string_view text, const GuiStyle* style, GuiOptions options) {
    const GuiStyle& look = style ? *style : skin_.label;
    PushLook(look);
    const ImVec2 textSize = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 size = SizeOf(look, options);
    // A label wrapped at its greatest width takes at most that.
    const float wide = options.maxWidth ? std::min(textSize.x, *options.maxWidth) : textSize.x;
    NextItem(std::max(size.x, wide));
    ImGui::PushID(nextId_++);
    if (size.x > 0 || size.y > 0) {
        // A label of a given size takes it (so the rows below line up), or what its text
        // needs when that is more: nothing is cut.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 box{std::max(size.x, textSize.x), std::max(size.y, textSize.y)};
        ImGui::Dummy(box);
        ImGui::GetWindowDrawList()->AddText({at.x, at.y + (box.y - textSize.y) / 2}, ImGui::GetColorU32(ImGuiCol_Text),
                                            text.data(), text.data() + text.size());
    } else {
        if (options.maxWidth) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + *options.maxWidth);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        if (options.maxWidth) ImGui::PopTextWrapPos();
    }
    const ImVec2 shown = ImGui::GetItemRectSize();
    NoteLabel(text, "label", {std::min(textSize.x, shown.x), std::min(textSize.y, shown.y)});
    ImGui::PopID();
    PopLook();
}

ImVec2 ImGuiGui::ButtonSize(std::string_view text, const GuiStyle& look, const GuiOptions& options) const {
    // The size asked for, grown to the caption where it is too small for it.
    const ImVec2 asked = SizeOf(look, options);
    const ImVec2 needed = FramedSize(text);
    return {asked.x > 0 ? std::max(asked.x, needed.x) : 0, asked.y > 0 ? std::max(asked.y, needed.y) : 0};
}

void ImGuiGui::PushButtonLook(const GuiStyle& look) {
    // A button in the label style reads as a line of a list: no frame until hovered.
    const bool plain = look.name == "label";
    const ImVec4 none{0, 0, 0, 0};
    ImGui::PushStyleColor(ImGuiCol_Button, plain ? none : ImGui::GetStyleColorVec4(ImGuiCol_Button));
}

bool ImGuiGui::Button(std::string_view text, const GuiStyle* style, GuiOptions options) {
    const GuiStyle& look = style ? *style : skin_.button;
    PushLook(look);
    const ImVec2 size = ButtonSize(text, look, options);
    NextItem(size.x > 0 ? size.x : FramedSize(text).x);
    ImGui::PushID(nextId_++);
    PushButtonLook(look);
    // The identity is the widget's place, not its caption, which may change between
    // the press and the release ("FPS:58", "Info [12]").
    const std::string label = std::string(text) + "###b";
    const bool clicked = ImGui::Button(label.c_str(), size);
    ImGui::PopStyleColor();
    NoteLabel(text, "button", FramedSize(text));
    ImGui::PopID();
    PopLook();
    return clicked && enabled_;
}

bool ImGuiGui::RepeatButton(std::string_view text, const GuiStyle* style, GuiOptions options) {
    const GuiStyle& look = style ? *style : skin_.button;
    PushLook(look);
    const ImVec2 size = ButtonSize(text, look, options);
    NextItem(size.x > 0 ? size.x : FramedSize(text).x);
    ImGui::PushID(nextId_++);
    PushButtonLook(look);
    const std::string label = std::string(text) + "###r";
    ImGui::Button(label.c_str(), size);
    ImGui::PopStyleColor();
    NoteLabel(text, "repeat button", FramedSize(text));
    const bool held = ImGui::IsItemActive();
    ImGui::PopID();
    PopLook();
    return held && enabled_;
}

bool ImGuiGui::Toggle(bool value, std::string_view text, const GuiStyle* style, GuiOptions) {
    const GuiStyle& look = style ? *style : skin_.toggle;
    PushLook(look);
    const ImVec2 textSize = ImGui::CalcTextSize(text.data(), text.data() + text.size(), true);
    const float square = ImGui::GetFrameHeight();
    const ImVec2 needed{square + (textSize.x > 0 ? ImGui::GetStyle().ItemInnerSpacing.x + textSize.x : 0),
                        std::max(square, textSize.y)};
    bool state = value;
    if (look.name == "button") {
        // A toggle in the button style is a button that stays down while it is on.
        const ImVec2 framed = FramedSize(text);
        NextItem(framed.x);
        ImGui::PushID(nextId_++);
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(value ? ImGuiCol_ButtonActive : ImGuiCol_Button));
        const std::string label = std::string(text) + "###t";
        if (ImGui::Button(label.c_str())) state = !value;
        ImGui::PopStyleColor();
        NoteLabel(text, "toggle", framed);
        ImGui::PopID();
        PopLook();
        return enabled_ ? state : value;
    }
    NextItem(needed.x);
    ImGui::PushID(nextId_++);
    const std::string label = std::string(text) + "###t";
    ImGui::Checkbox(label.c_str(), &state);
    NoteLabel(text, "toggle", needed);
    ImGui::PopID();
    PopLook();
    return enabled_ ? state : value;
}

std::string ImGuiGui::TextField(std::string_view text, const GuiStyle* style, GuiOptions options) {
    const GuiStyle& look = style ? *style : skin_.textField;
    NextItem();
    ImGui::PushID(nextId_++);
    PushLook(look);
    std::string value(text);
    const ImVec2 size = SizeOf(look, options);
    if (size.x > 0) {
        ImGui::SetNextItemWidth(size.x);
    } else if (const float width = FlexFieldWidth(); width > 0) {
        ImGui::SetNextItemWidth(width);
    }
    ImGui::InputText("##f", &value);
    NoteGlyphs(value);
    PopLook();
    ImGui::PopID();
    return enabled_ ? value : std::string(text);
}

std::string ImGuiGui::TextArea(std::string_view text, const GuiStyle* style, GuiOptions options) {
    const GuiStyle& look = style ? *style : skin_.textArea;
    NextItem();
    ImGui::PushID(nextId_++);
    PushLook(look);
    std::string value(text);
    ImGui::InputTextMultiline("##a", &value, SizeOf(look, options));
    NoteGlyphs(value);
    PopLook();
    ImGui::PopID();
    return enabled_ ? value : std::string(text);
}

float ImGuiGui::HorizontalSlider(float value, float min, float max, GuiOptions options) {
    NextItem();
    ImGui::PushID(nextId_++);
    PushLook(skin_.horizontalSlider);
    if (options.width) ImGui::SetNextItemWidth(*options.width);
    float state = value;
    ImGui::SliderFloat("##s", &state, min, max);
    PopLook();
    ImGui::PopID();
    return enabled_ ? state : value;
}

// ---- placed labels ----

void ImGuiGui::LabelAt(Rect rect, std::string_view text, const GuiStyle* style) {
    if (scale_.x <= 0 || scale_.y <= 0 || text.empty()) return;
    const GuiStyle& look = style ? *style : skin_.label;
    ImFont* font = FontFor(look.fontSize);
    if (!font) font = ImGui::GetFont();
    coverage_.Note(font, text);
    const float size = static_cast<float>(look.fontSize > 0 ? look.fontSize : skin_.fontSize);
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    // The glyphs are laid out in the scaled coordinates and stretched afterwards, so
    // they are culled against the screen as those coordinates see it, and only so: the
    // list's own clip rectangle is in screen pixels, which would cut a canvas stretched
    // to a smaller screen short of its bottom lines.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec4 screen{0, 0, display.x / scale_.x, display.y / scale_.y};
    const int first = list.VtxBuffer.Size;
    font->RenderText(&list, size, {rect.x, rect.y}, ImGui::GetColorU32(Tint(look.normal.textColor, contentColor_)),
                     screen, text.data(), text.data() + text.size());
    for (int i = first; i < list.VtxBuffer.Size; ++i) {
        list.VtxBuffer[i].pos.x *= scale_.x;
        list.VtxBuffer[i].pos.y *= scale_.y;
    }
}

}  // namespace bs
