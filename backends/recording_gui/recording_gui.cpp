/*
 * Records the widgets of a pass with the rectangles of a simple layout, and plays queued input
 * back to the calls that draw them. Pass makes the queued input current, clears the records and
 * counters of the pass before and runs the callers. A widget that is laid out goes through Place,
 * which puts it at the cursor of the innermost open group; input finds its widget by text, by
 * ordinal in drawing order, or by both. Begin and End calls must pair up, because Close works on
 * whichever group was opened last.
 */
#include "backends/recording_gui/recording_gui.h"

#include <algorithm>

namespace bs {

namespace {

// The gap left after a child in its group's direction, and the left inset of a window's content.
constexpr float kSpacing = 4;
// Added once to the width of a text, not once per side.
constexpr float kPadding = 8;
constexpr float kTitleHeight = 20;
constexpr float kToggleBox = 20;

// CJK and other wide characters take a full em, the rest half of one.
float TextWidth(std::string_view text, int fontSize) {
    float width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how long the UTF-8 sequence is, and three bytes or more count as
        // wide: at size 16 an "A" adds 8 and a CJK character 16. A sequence cut short at the end
        // only carries i past the size, which ends the loop.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        width += length >= 3 ? fontSize : fontSize * 0.5f;
        i += length;
    }
    return width;
}

// Size 16 gives 16 * 1.25 + 6 = 26.
float LineHeight(int fontSize) { return fontSize * 1.25f + 6; }

}  // namespace

std::string_view WidgetKindName(WidgetKind kind) {
    switch (kind) {
        case WidgetKind::Window: return "Window";
        case WidgetKind::Horizontal: return "Horizontal";
        case WidgetKind::Vertical: return "Vertical";
        case WidgetKind::ScrollView: return "ScrollView";
        case WidgetKind::Space: return "Space";
        case WidgetKind::FlexibleSpace: return "FlexibleSpace";
        case WidgetKind::Box: return "Box";
        case WidgetKind::Label: return "Label";
        case WidgetKind::Button: return "Button";
        case WidgetKind::RepeatButton: return "RepeatButton";
        case WidgetKind::Toggle: return "Toggle";
        case WidgetKind::TextField: return "TextField";
        case WidgetKind::TextArea: return "TextArea";
        case WidgetKind::Slider: return "Slider";
    }
    return "?";
}

// ---- passes and queries ----

void RecordingGui::Pass() {
    // Input queued while the pass runs lands in pending_ and waits for the next one.
    current_ = std::move(pending_);
    pending_.clear();
    // Pointers handed out by Find, All and Inside dangle from here on.
    widgets_.clear();
    groups_.clear();
    clickableSeen_.clear();
    fieldsSeen_.clear();
    scrollViewsSeen_ = slidersSeen_ = 0;
    RunPasses();
    // Groups left open are dropped, and so is input that met no widget: it does not carry over to
    // a later pass.
    groups_.clear();
    current_.clear();
}

const RecordedWidget* RecordingGui::Find(std::string_view text, std::size_t index) const {
    // index counts down only on a matching text, so index 1 passes over the first match and
    // returns the second. Groups and spaces are recorded with an empty text and count as matches
    // for "".
    for (auto& widget : widgets_)
        if (widget.text == text && index-- == 0) return &widget;
    return nullptr;
}

const RecordedWidget* RecordingGui::Find(WidgetKind kind, std::string_view text, std::size_t index) const {
    for (auto& widget : widgets_)
        if (widget.kind == kind && widget.text == text && index-- == 0) return &widget;
    return nullptr;
}

std::vector<const RecordedWidget*> RecordingGui::All(WidgetKind kind) const {
    std::vector<const RecordedWidget*> found;
    for (auto& widget : widgets_)
        if (widget.kind == kind) found.push_back(&widget);
    return found;
}

std::vector<std::string> RecordingGui::Labels() const {
    std::vector<std::string> texts;
    for (auto& widget : widgets_)
        if (widget.kind == WidgetKind::Label) texts.push_back(widget.text);
    return texts;
}

std::vector<const RecordedWidget*> RecordingGui::Inside(const RecordedWidget& first) const {
    std::vector<const RecordedWidget*> inside;
    const auto* end = widgets_.data() + widgets_.size();
    // A group is recorded ahead of its children, so they are the run of deeper widgets right after
    // it: depths 1, 2, 3, 2, 1 give the middle three. The walk goes by address, so `first` must be
    // an element of widgets_, not a copy.
    for (const auto* w = &first + 1; w < end && w->depth > first.depth; ++w) inside.push_back(w);
    return inside;
}

// ---- input ----

void RecordingGui::Click(std::string text, std::size_t index) {
    pending_.push_back({Input::Kind::Click, std::move(text), index, {}, {}, 0});
}
void RecordingGui::Type(std::string text, std::string typed, std::size_t index) {
    pending_.push_back({Input::Kind::Type, std::move(text), index, std::move(typed), {}, 0});
}
void RecordingGui::Drag(std::string title, Vector2 delta) {
    pending_.push_back({Input::Kind::Drag, std::move(title), 0, {}, delta, 0});
}
void RecordingGui::ScrollTo(std::size_t index, Vector2 position) {
    // The vector is a position here, where Drag stores a distance.
    pending_.push_back({Input::Kind::Scroll, {}, index, {}, position, 0});
}
void RecordingGui::Slide(std::size_t index, float value) {
    pending_.push_back({Input::Kind::Slide, {}, index, {}, {}, value});
}

const RecordingGui::Input* RecordingGui::FindInput(Input::Kind kind, std::string_view text, std::size_t index) const {
    // Unlike TakeClick this leaves the input queued, and of two inputs for the same widget the
    // first wins.
    for (auto& input : current_)
        if (input.kind == kind && input.text == text && input.index == index) return &input;
    return nullptr;
}

namespace {
std::size_t NextOrdinal(std::vector<std::pair<std::string, std::size_t>>& seen, std::string_view text) {
    // Returns how often the text was seen before and counts this time too: 0, then 1, then 2.
    for (auto& [seenText, count] : seen)
        if (seenText == text) return count++;
    seen.emplace_back(std::string(text), 1);
    return 0;
}
}  // namespace

bool RecordingGui::TakeClick(std::string_view text) {
    // Counted before the enabled check, so a disabled widget keeps its ordinal: with two "OK"
    // buttons, the first disabled, index 1 still means the second.
    const std::size_t ordinal = NextOrdinal(clickableSeen_, text);
    if (!enabled_) return false;
    for (auto it = current_.begin(); it != current_.end(); ++it)
        if (it->kind == Input::Kind::Click && it->text == text && it->index == ordinal) {
            current_.erase(it);
            return true;
        }
    return false;
}

// ---- layout ----

void RecordingGui::Advance(Group& group, const Rect& child) {
    // The spacing moves only the cursor, not the extent, so a group does not end in a gap.
    if (group.horizontal)
        group.x += child.width + kSpacing;
    else
        group.y += child.height + kSpacing;
    group.right = std::max(group.right, child.x + child.width);
    // Taking the scroll offset out again keeps the extent independent of the scrolling: a child at
    // 50 in a view scrolled by 30 is drawn at 20, and 20 + 30 is 50 again.
    group.bottom = std::max(group.bottom, child.y - group.scrollOffsetY + child.height);
}

RecordedWidget& RecordingGui::Place(WidgetKind kind, std::string_view text, const GuiStyle& style,
                                    GuiOptions options, float naturalWidth, float naturalHeight) {
    // The caller's width beats the style's fixed one, which beats the natural one; maxWidth then
    // caps whichever won, so width 200 with maxWidth 150 gives 150.
    float width = options.width ? *options.width : style.fixedWidth > 0 ? style.fixedWidth : naturalWidth;
    if (options.maxWidth) width = std::min(width, *options.maxWidth);
    const float height = options.height ? *options.height : style.fixedHeight > 0 ? style.fixedHeight : naturalHeight;

    RecordedWidget widget{kind, std::string(text), style, contentColor_, enabled_, options, {}, false, 0, 0, {}, 0};
    widget.scale = scale_;
    // Open pushes its group only after this, so a group is recorded one level above its children.
    widget.depth = static_cast<int>(groups_.size());
    if (!groups_.empty()) {
        Group& group = groups_.back();
        widget.rect = {group.x, group.y + group.scrollOffsetY, width, height};
        Advance(group, widget.rect);
    } else {
        // Without an open group there is no cursor, so such widgets all sit at the origin.
        widget.rect = {0, 0, width, height};
    }
    widgets_.push_back(std::move(widget));
    // Good only until the next widget is recorded, since push_back may move the elements.
    return widgets_.back();
}

RecordedWidget& RecordingGui::PlaceText(WidgetKind kind, std::string_view text, const GuiStyle& style,
                                        GuiOptions options) {
    const int size = FontSize(style);
    float width = TextWidth(text, size) + kPadding;
    // Room for the box beside the text: "Mute" at size 16 is 4 * 8 + 8 + 20 = 60 wide.
    if (kind == WidgetKind::Toggle) width += kToggleBox;
    return Place(kind, text, style, options, width, LineHeight(size));
}

void RecordingGui::Open(WidgetKind kind, const GuiStyle* style, GuiOptions options, bool horizontal) {
    // Placed with no size; Close gives it the size of what it holds.
    RecordedWidget& own = Place(kind, "", style ? *style : GuiStyle{}, options, 0, 0);
    // An index, because recording the children may move the records and leave a reference
    // dangling.
    const std::size_t index = widgets_.size() - 1;
    if (!groups_.empty()) {
        Group& parent = groups_.back();
        if (parent.horizontal)
            parent.x -= kSpacing;
        else
            parent.y -= kSpacing;
    }
    // The extent starts at the group's own corner, so a group without children measures 0 by 0.
    groups_.push_back({index, horizontal, own.rect.x, own.rect.y, own.rect.x, own.rect.y, 0});
}

void RecordingGui::Close() {
    if (groups_.empty()) return;
    // A copy, since pop_back destroys the element.
    Group group = groups_.back();
    groups_.pop_back();
    RecordedWidget& own = widgets_[group.widget];
    // A horizontal group at x 10 with children 30 and 50 wide reaches 10 + 30 + 4 + 50 = 94, so it
    // is 84 wide.
    float width = group.right - own.rect.x;
    float height = group.bottom - own.rect.y;
    if (own.options.width) width = *own.options.width;
    if (own.options.maxWidth) width = std::min(width, *own.options.maxWidth);
    if (own.options.height) height = *own.options.height;
    own.rect.width = width;
    own.rect.height = height;
    if (!groups_.empty()) Advance(groups_.back(), own.rect);
}

Rect RecordingGui::Window(int id, Rect rect, const std::function<void(int)>& content, std::string_view title) {
    // A window lays out its content apart from the groups around it. Restoring them afterwards
    // also discards the window's own group without a Close, so its record keeps the given
    // rectangle whatever it holds.
    auto saved = std::move(groups_);
    groups_.clear();
    RecordedWidget window{WidgetKind::Window, std::string(title), skin_.window, contentColor_, enabled_, {},
                          rect, false, 0, id, {}, 0};
    window.scale = scale_;
    widgets_.push_back(std::move(window));
    // The first child goes below the title: a window at (30, 200) puts it at (34, 220).
    groups_.push_back({widgets_.size() - 1, false, rect.x + kSpacing, rect.y + kTitleHeight, rect.x, rect.y, 0});
    dragTitle_ = std::string(title);
    dragged_ = false;
    if (content) content(id);
    groups_ = std::move(saved);
    Rect result = rect;
    // Moves only if the content called DragWindow. The record keeps the place it was drawn at; the
    // caller gets the moved one, so a drag by (5, -3) from (30, 200) returns (35, 197).
    if (dragged_)
        if (const Input* drag = FindInput(Input::Kind::Drag, title, 0)) {
            result.x += drag->vector.x;
            result.y += drag->vector.y;
        }
    dragTitle_.reset();
    return result;
}

void RecordingGui::DragWindow(Rect) {
    // dragTitle_ is set while a window's content runs, so a call outside one does nothing. The
    // area is ignored.
    if (dragTitle_) dragged_ = true;
}

void RecordingGui::BeginHorizontal(const GuiStyle* style, GuiOptions options) {
    Open(WidgetKind::Horizontal, style, options, true);
}
void RecordingGui::EndHorizontal() { Close(); }
void RecordingGui::BeginVertical(const GuiStyle* style, GuiOptions options) {
    Open(WidgetKind::Vertical, style, options, false);
}
void RecordingGui::EndVertical() { Close(); }

Vector2 RecordingGui::BeginScrollView(Vector2 position, const GuiStyle* style, GuiOptions options) {
    const std::size_t ordinal = scrollViewsSeen_++;
    // The last matching input wins, and neither enabled_ nor the size of the content restricts it.
    for (auto& input : current_)
        if (input.kind == Input::Kind::Scroll && input.index == ordinal) position = input.vector;
    Open(WidgetKind::ScrollView, style ? style : &skin_.box, options, false);
    // No child is drawn yet, so both back() calls still reach this view. Only y shifts the
    // children; x is just recorded.
    widgets_.back().scroll = position;
    groups_.back().scrollOffsetY = -position.y;
    return position;
}
void RecordingGui::EndScrollView() { Close(); }

void RecordingGui::Space(float pixels) {
    // Takes room only along the group. The usual spacing still applies on both sides, so Space(10)
    // between two labels leaves 4 + 10 + 4 = 18.
    const bool horizontal = !groups_.empty() && groups_.back().horizontal;
    Place(WidgetKind::Space, "", GuiStyle{}, {}, horizontal ? pixels : 0, horizontal ? 0 : pixels);
}
// Has no size, yet the cursor still moves on by the spacing.
void RecordingGui::FlexibleSpace() { Place(WidgetKind::FlexibleSpace, "", GuiStyle{}, {}, 0, 0); }

// ---- widgets ----

void RecordingGui::Box(std::string_view text, const GuiStyle* style, GuiOptions options) {
    PlaceText(WidgetKind::Box, text, style ? *style : skin_.box, options);
}
void RecordingGui::Label(std::string_view text, const GuiStyle* style, GuiOptions options) {
    PlaceText(WidgetKind::Label, text, style ? *style : skin_.label, options);
}
bool RecordingGui::Button(std::string_view text, const GuiStyle* style, GuiOptions options) {
    PlaceText(WidgetKind::Button, text, style ? *style : skin_.button, options);
    return TakeClick(text);
}
bool RecordingGui::RepeatButton(std::string_view text, const GuiStyle* style, GuiOptions options) {
    PlaceText(WidgetKind::RepeatButton, text, style ? *style : skin_.button, options);
    // One click gives a single true, so a press held over several passes needs a click queued for
    // each.
    return TakeClick(text);
}
bool RecordingGui::Toggle(bool value, std::string_view text, const GuiStyle* style, GuiOptions options) {
    RecordedWidget& widget = PlaceText(WidgetKind::Toggle, text, style ? *style : skin_.toggle, options);
    if (TakeClick(text)) value = !value;
    // Filled in after the click is known; the reference still holds because TakeClick records no
    // widget.
    widget.on = value;
    return value;
}
std::string RecordingGui::TextField(std::string_view text, const GuiStyle* style, GuiOptions options) {
    PlaceText(WidgetKind::TextField, text, style ? *style : skin_.textField, options);
    // Fields and areas share this count, keyed by the text shown before typing. The record keeps
    // that old text too; the typed one shows once the caller passes it back in.
    const std::size_t ordinal = NextOrdinal(fieldsSeen_, text);
    if (const Input* typed = FindInput(Input::Kind::Type, text, ordinal); typed && enabled_) return typed->typed;
    return std::string(text);
}
std::string RecordingGui::TextArea(std::string_view text, const GuiStyle* style, GuiOptions options) {
    PlaceText(WidgetKind::TextArea, text, style ? *style : skin_.textArea, options);
    const std::size_t ordinal = NextOrdinal(fieldsSeen_, text);
    if (const Input* typed = FindInput(Input::Kind::Type, text, ordinal); typed && enabled_) return typed->typed;
    return std::string(text);
}
float RecordingGui::HorizontalSlider(float value, float min, float max, GuiOptions options) {
    const std::size_t ordinal = slidersSeen_++;
    if (enabled_)
        for (auto& input : current_)
            if (input.kind == Input::Kind::Slide && input.index == ordinal) value = input.value;
    // std::clamp needs its bounds in order, so a slider from 10 down to 0 has them sorted: 15
    // becomes 10. The caller's own value is clamped as well when there is no input.
    value = std::clamp(value, std::min(min, max), std::max(min, max));
    RecordedWidget& widget = Place(WidgetKind::Slider, "", skin_.horizontalSlider, options, 100, 20);
    widget.value = value;
    return value;
}

void RecordingGui::LabelAt(Rect rect, std::string_view text, const GuiStyle* style) {
    // Takes the rectangle as given and leaves the group's cursor and extent alone, but records the
    // depth, so Inside finds it among the group's widgets.
    RecordedWidget widget{WidgetKind::Label, std::string(text), style ? *style : skin_.label, contentColor_, enabled_,
                          {}, rect, false, 0, 0, {}, static_cast<int>(groups_.size())};
    widget.scale = scale_;
    widgets_.push_back(std::move(widget));
}

}  // namespace bs
