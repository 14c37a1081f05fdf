/*
 * Draws the scene's widgets into an ImGui draw list, turning boxes and placements in canvas units
 * into pixels. PaintCanvas makes a short-lived Painter and takes it over the scene's objects;
 * Paint drops what is inactive or hidden and hands the rest to one routine per widget kind. Each
 * string gets the loaded font nearest its size, and its characters are noted in the coverage
 * before it is drawn. With a label table, texts and input fields also leave a record of where they
 * were drawn.
 */
#include "backends/window/canvas_painter.h"

#include "backends/window/glyph_coverage.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "backends/window/label_table.h"
#include "backends/window/texture_cache.h"
#include "platform/game_object.h"
#include "platform/scene.h"
#include "platform/skeleton.h"
#include "platform/ui.h"
#include "platform/ui_canvas.h"

namespace bs {

namespace {

// A caption keeps this much of its button free on each side, in canvas units.
constexpr float kCaptionPadding = 16;
// A text shrinks to fit its width down to this share of its size; beyond, it wraps.
constexpr float kLeastShrink = 0.6f;

// Null only for an empty map, which FontFor handles. The map runs from small to large and only a
// strictly smaller distance wins, so a tie goes to the smaller font: with 16, 24 and 32 loaded, 20
// gives 16.
ImFont* Nearest(const std::map<int, ImFont*>& fonts, int size) {
    ImFont* best = nullptr;
    int distance = 1 << 30;
    for (auto& [loaded, font] : fonts)
        if (std::abs(loaded - size) < distance) distance = std::abs(loaded - size), best = font;
    return best;
}

struct ScreenBox {
    ImVec2 min, max;
    float Width() const { return max.x - min.x; }
    float Height() const { return max.y - min.y; }
    ImVec2 Centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

Rect ToRect(ImVec2 min, ImVec2 max) { return {min.x, min.y, max.x - min.x, max.y - min.y}; }

// Keeps references to the caller's list, fonts and caches, so it must not outlive the PaintCanvas
// call that made it.
class Painter {
public:
    Painter(ImDrawList& list, float width, float height, const std::map<int, ImFont*>& fonts, TextureCache& textures,
            GlyphCoverage& coverage, LabelTable* labels)
        : list_(list), view_{width, height}, fonts_(fonts), textures_(textures), coverage_(coverage), labels_(labels),
          scale_(view_.Scale()) {}

    // The order is the stacking order within one object: picture first, then the control's box,
    // the text last so that nothing of its own object covers it. An object without a widget box
    // can still show a picture, a skeleton or a text.
    void Paint(GameObject& object) {
        if (!object.ActiveInHierarchy()) return;
        const ui_canvas::Placement p = ui_canvas::PlacementOf(object);
        if (p.Hidden()) return;
        const ImVec2 centre = ToScreen(p.centre);
        const auto box = ui_canvas::WidgetBox(object, view_);
        if (auto* image = object.GetComponent<UIImage>()) PaintImage(*image, centre, p);
        if (auto* skeleton = object.GetComponent<SkeletonGraphic>()) PaintSkeleton(*skeleton, centre, p);
        if (box) {
            const ScreenBox b = ToScreen(*box);
            if (auto* slider = object.GetComponent<UISlider>()) PaintSlider(*slider, b);
            if (object.GetComponent<UIButton>()) PaintButton(b);
            if (auto* toggle = object.GetComponent<UIToggle>()) PaintToggle(*toggle, b);
            if (auto* field = object.GetComponent<UIInputField>()) PaintInputField(*field, b, p);
        }
        if (auto* text = object.GetComponent<UIText>()) PaintText(object, *text, centre, p);
    }

private:
    // The canvas has its origin in the middle with y up, the screen at the top left with y down,
    // hence the minus. On a 1000x800 screen at scale 0.5, (100, 40) lands at (550, 380).
    ImVec2 ToScreen(Vector2 canvas) const {
        return {view_.screenWidth / 2 + canvas.x * scale_, view_.screenHeight / 2 - canvas.y * scale_};
    }
    ScreenBox ToScreen(const ui_canvas::Box& box) const {
        const ImVec2 c = ToScreen(box.centre);
        const float w = box.size.x * scale_, h = box.size.y * scale_;
        return {{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}};
    }

    void PaintImage(UIImage& image, ImVec2 centre, const ui_canvas::Placement& p) {
        const auto& texture = image.sprite ? image.sprite->GetTexture() : nullptr;
        const std::uint32_t name = textures_.Get(texture);
        // Everything after this branch dereferences the texture, so a null one has to get the name
        // 0 from the cache.
        if (!name) {
            list_.AddRectFilled({0, 0}, {view_.screenWidth, view_.screenHeight}, IM_COL32(0, 0, 0, 150));
            return;
        }
        const Vector2 size = ui_canvas::SizeOf(image.gameObject(), {static_cast<float>(texture->Width()),
                                                                    static_cast<float>(texture->Height())});
        float w = size.x * scale_ * p.scale.x, h = size.y * scale_ * p.scale.y;
        // A background: centred with no offset of its own, or larger than the canvas.
        const bool background = p.centre.x == 0 && p.centre.y == 0;
        if (background || texture->Width() > ui_canvas::kWidth || texture->Height() > ui_canvas::kHeight) {
            // The larger ratio fills both sides and keeps the proportions; the surplus falls off
            // the screen. A 1000x500 picture on 1920x1080 has ratios 1.92 and 2.16, so it is drawn
            // 2160x1080 and, when centred, loses 120 pixels left and right.
            const float cover = std::max(view_.screenWidth / texture->Width(), view_.screenHeight / texture->Height());
            w = texture->Width() * cover;
            h = texture->Height() * cover;
        }
        // ImGui carries the GL texture name as an opaque id; its OpenGL backend turns it back into
        // the number.
        list_.AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name)),
                       {centre.x - w / 2, centre.y - h / 2}, {centre.x + w / 2, centre.y + h / 2});
    }

    // The skeleton's pose: a figure turned by the playing track's progress, and the
    // animation's name.
    void PaintSkeleton(SkeletonGraphic& skeleton, ImVec2 centre, const ui_canvas::Placement& p) {
        const TrackEntry* track = skeleton.State().GetCurrent(0);
        const float radius = 140 * scale_ * std::abs(p.scale.x);
        // Share of the current loop that has played, 0 without a track or with a zero duration,
        // which would otherwise divide by zero. At 2.5 s of a 2 s animation it is 0.25, a quarter
        // turn.
        const double phase = track && track->Duration() > 0 ? std::fmod(track->TrackTime(), track->Duration()) /
                                                                  track->Duration()
                                                            : 0;
        const float angle = static_cast<float>(phase * 2 * 3.14159265358979);
        list_.AddCircleFilled(centre, radius, IM_COL32(40, 90, 160, 200), 64);
        list_.AddCircle(centre, radius, IM_COL32(150, 200, 255, 255), 64, 4);
        // Three arms a third of a turn apart. Since y points down on the screen, a growing angle
        // turns them clockwise.
        for (int arm = 0; arm < 3; ++arm) {
            const float a = angle + arm * 2.0943951f;
            list_.AddLine(centre, {centre.x + std::cos(a) * radius * 0.9f, centre.y + std::sin(a) * radius * 0.9f},
                          IM_COL32(220, 235, 255, 255), 6 * scale_);
        }
        if (track)
            DrawText(track->AnimationName(), {centre.x, centre.y + radius + 24 * scale_}, 24 * scale_ * std::abs(p.scale.y),
                     ui_canvas::kTextWidth * scale_, false, "canvas text");
    }

    void PaintSlider(UISlider& slider, const ScreenBox& b) {
        const float h = b.Height();
        list_.AddRectFilled(b.min, b.max, IM_COL32(40, 40, 48, 230), h / 2);
        // An empty or reversed range draws an empty bar instead of dividing by zero. From 0 to
        // 200, a value of 50 fills a quarter of the width.
        const float range = slider.MaxValue() - slider.MinValue();
        const float share = range > 0 ? (slider.Value() - slider.MinValue()) / range : 0;
        if (share > 0) list_.AddRectFilled(b.min, {b.min.x + b.Width() * share, b.max.y}, IM_COL32(70, 200, 120, 255), h / 2);
        list_.AddRect(b.min, b.max, IM_COL32(200, 200, 210, 255), h / 2, 0, 2);
    }

    void PaintButton(const ScreenBox& b) {
        list_.AddRectFilled(b.min, b.max, IM_COL32(50, 110, 210, 255), 12 * scale_);
    }

    void PaintToggle(UIToggle& toggle, const ScreenBox& b) {
        list_.AddRectFilled(b.min, b.max, IM_COL32(40, 40, 48, 230), 8 * scale_);
        list_.AddRect(b.min, b.max, IM_COL32(200, 200, 210, 255), 8 * scale_, 0, 2);
        if (!toggle.IsOn()) return;
        // Taken from the shorter side so that the mark keeps an even border: a 100x50 box gets 11
        // pixels on each side.
        const float inset = std::min(b.Width(), b.Height()) * 0.22f;
        list_.AddRectFilled({b.min.x + inset, b.min.y + inset}, {b.max.x - inset, b.max.y - inset},
                            IM_COL32(70, 200, 120, 255), 4 * scale_);
    }

    void PaintInputField(UIInputField& field, const ScreenBox& b, const ui_canvas::Placement& p) {
        const bool focused = ui_canvas::FocusedField() == &field;
        list_.AddRectFilled(b.min, b.max, IM_COL32(245, 245, 250, 255), 6 * scale_);
        list_.AddRect(b.min, b.max, focused ? IM_COL32(70, 140, 240, 255) : IM_COL32(120, 120, 130, 255), 6 * scale_,
                      0, focused ? 3.0f : 1.5f);
        const float size = 36 * scale_ * std::abs(p.scale.y);
        ImFont* font = FontFor(size);
        const std::string& text = field.Text();
        const float pad = kCaptionPadding * scale_;
        list_.PushClipRect({b.min.x + pad / 2, b.min.y}, {b.max.x - pad / 2, b.max.y}, true);
        // Measured on one line, never wrapped. With a field from 0 to 300 and a pad of 16, a text
        // 100 wide starts at 16, while one 400 wide starts at -116 and so ends at 284, its start
        // cut off by the clip.
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
        // The end of the text stays in sight while it grows past the field.
        const float x = std::min(b.min.x + pad, b.max.x - pad - extent.x);
        const float y = b.Centre().y - size / 2;
        coverage_.Note(font, text);
        list_.AddText(font, size, {x, y}, IM_COL32(20, 20, 30, 255), text.data(), text.data() + text.size());
        if (focused) list_.AddLine({x + extent.x + 2, y}, {x + extent.x + 2, y + size}, IM_COL32(20, 20, 30, 255), 2);
        list_.PopClipRect();
        if (!labels_) return;
        // Noted by its text, so a script sees what was typed.
        NotedWidget noted;
        noted.label = text;
        noted.kind = "canvas input field";
        noted.item = ToRect(b.min, b.max);
        noted.visible = ToRect({std::max(b.min.x, 0.0f), std::max(b.min.y, 0.0f)},
                               {std::min(b.max.x, view_.screenWidth), std::min(b.max.y, view_.screenHeight)});
        // A field needs no more than its own box, however long its text, because the text slides
        // instead of having to fit.
        noted.neededWidth = b.Width();
        noted.neededHeight = b.Height();
        labels_->Note(noted);
    }

    // The size is cut to a whole number only for the choice; callers still draw at the exact size,
    // and ImGui scales the glyphs to it.
    ImFont* FontFor(float size) {
        ImFont* font = Nearest(fonts_, static_cast<int>(size));
        return font ? font : ImGui::GetFont();
    }

    void PaintText(const GameObject& object, const UIText& widget, ImVec2 centre, const ui_canvas::Placement& p) {
        const float size = static_cast<float>(std::max(1, widget.fontSize)) * scale_ * std::abs(p.scale.y);
        // A button's caption fits inside the button.
        const GameObject* parent = object.Parent();
        if (parent && parent->GetComponent<UIButton>())
            if (const auto button = ui_canvas::WidgetBox(*parent, view_)) {
                const ScreenBox b = ToScreen(*button);
                // A button 200 pixels wide at scale 1 leaves 168. The floor of one pixel keeps the
                // shrink factor in DrawText above zero for a button narrower than its padding.
                const float room = std::max(1.0f, b.Width() - 2 * kCaptionPadding * scale_);
                DrawText(widget.text, centre, size, room, true, "canvas button", &b);
                return;
            }
        const float width = ui_canvas::SizeOf(object, {ui_canvas::kTextWidth, 0}).x * scale_ * std::abs(p.scale.x);
        DrawText(widget.text, centre, size, width, false, "canvas text");
    }

    // Centred at `centre`, fitted to `room` pixels of width: a caption shrinks to fit,
    // any other text shrinks down to kLeastShrink, then wraps at the room.
    void DrawText(const std::string& text, ImVec2 centre, float size, float room, bool caption,
                  std::string_view kind, const ScreenBox* widget = nullptr) {
        if (text.empty() || size <= 0) return;
        ImFont* font = FontFor(size);
        const char* begin = text.data();
        const char* end = begin + text.size();
        const float natural = font->CalcTextSizeA(size, FLT_MAX, 0, begin, end).x;
        float wrap = 0;
        if (natural > room) {
            // For a text 400 wide at size 40: a room of 300 gives 0.75 and size 30 on one line. A
            // room of 200 gives 0.5, so a caption goes down to 20, while another text stops at 24
            // and wraps at 200.
            const float share = room / natural;
            if (caption || share >= kLeastShrink) {
                size *= share;
            } else {
                size *= kLeastShrink;
                wrap = room;
            }
            // The smaller size may lie nearer to another loaded font, so the choice is made again
            // before the characters are noted and the extent is measured.
            font = FontFor(size);
        }
        coverage_.Note(font, text);
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, begin, end);
        const ImVec2 at{centre.x - extent.x / 2, centre.y - extent.y / 2};
        // The shadow goes first, so the white text lies over it.
        list_.AddText(font, size, {at.x + 2, at.y + 2}, IM_COL32(0, 0, 0, 200), begin, end, wrap);
        list_.AddText(font, size, at, IM_COL32(255, 255, 255, 255), begin, end, wrap);
        if (!labels_) return;
        // Noted with what showed of it on the screen, and (a caption) its button.
        const ImVec2 min = widget ? widget->min : at;
        const ImVec2 max = widget ? widget->max : ImVec2{at.x + extent.x, at.y + extent.y};
        const ImVec2 shownMin{std::max(min.x, 0.0f), std::max(min.y, 0.0f)};
        const ImVec2 shownMax{std::min(max.x, view_.screenWidth), std::min(max.y, view_.screenHeight)};
        NotedWidget noted;
        noted.label = text;
        noted.kind = kind;
        noted.item = ToRect(min, max);
        noted.visible = ToRect(shownMin, shownMax);
        // The padding is added back so that the figure compares with the button's full width: a
        // caption 168 wide at scale 1 needs 200.
        noted.neededWidth = extent.x + (widget ? 2 * kCaptionPadding * scale_ : 0);
        noted.neededHeight = extent.y;
        labels_->Note(noted);
    }

    ImDrawList& list_;
    ui_canvas::View view_;
    const std::map<int, ImFont*>& fonts_;
    TextureCache& textures_;
    GlyphCoverage& coverage_;
    LabelTable* labels_;
    // Must stay declared after view_, because it is initialised from it and members are
    // initialised in declaration order.
    float scale_;
};

}  // namespace

void PaintCanvas(ImDrawList& drawList, float screenWidth, float screenHeight, const std::map<int, ImFont*>& fonts,
                 TextureCache& textures, GlyphCoverage& coverage, LabelTable* labels) {
    Painter painter(drawList, screenWidth, screenHeight, fonts, textures, coverage, labels);
    ForEachObject([&](GameObject& object) {
        painter.Paint(object);
        return true;
    });
}

}  // namespace bs
