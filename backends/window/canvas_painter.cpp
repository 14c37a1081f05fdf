#include "backends/window/canvas_painter.h"

#include "backends/window/glyph_coverage.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "backends/window/texture_cache.h"
#include "platform/game_object.h"
#include "platform/scene.h"
#include "platform/skeleton.h"
#include "platform/ui.h"

namespace bs {

namespace {

constexpr float kCanvasWidth = 1920;
constexpr float kCanvasHeight = 1080;

struct Placement {
    float x, y;           // canvas units from the centre, y up
    float scaleX, scaleY;
};

Placement Place(const GameObject& object) {
    Placement p{0, 0, 1, 1};
    for (const GameObject* o = &object; o; o = o->Parent()) {
        const Transform& t = o->transform();
        p.x = p.x * t.localScale.x + t.anchoredPosition.x;
        p.y = p.y * t.localScale.y + t.anchoredPosition.y;
        p.scaleX *= t.localScale.x;
        p.scaleY *= t.localScale.y;
    }
    return p;
}

ImFont* Nearest(const std::map<int, ImFont*>& fonts, int size) {
    ImFont* best = nullptr;
    int distance = 1 << 30;
    for (auto& [loaded, font] : fonts)
        if (std::abs(loaded - size) < distance) distance = std::abs(loaded - size), best = font;
    return best;
}

class Painter {
public:
    Painter(ImDrawList& list, float width, float height, const std::map<int, ImFont*>& fonts, TextureCache& textures,
            GlyphCoverage& coverage)
        : list_(list), width_(width), height_(height), fonts_(fonts), textures_(textures), coverage_(coverage),
          scale_(std::min(width / kCanvasWidth, height / kCanvasHeight)) {}

    void Paint(GameObject& object) {
        if (!object.ActiveInHierarchy()) return;
        const Placement p = Place(object);
        if (p.scaleX == 0 || p.scaleY == 0) return;
        const ImVec2 centre{width_ / 2 + p.x * scale_, height_ / 2 - p.y * scale_};
        if (auto* image = object.GetComponent<UIImage>()) PaintImage(*image, centre, p);
        if (auto* skeleton = object.GetComponent<SkeletonGraphic>()) PaintSkeleton(*skeleton, centre, p);
        if (auto* slider = object.GetComponent<UISlider>()) PaintSlider(*slider, centre, p);
        if (object.GetComponent<UIButton>()) PaintButton(centre, p);
        if (auto* text = object.GetComponent<UIText>()) PaintText(text->text, centre, p);
    }

private:
    void PaintImage(UIImage& image, ImVec2 centre, const Placement& p) {
        const auto& texture = image.sprite ? image.sprite->GetTexture() : nullptr;
        const std::uint32_t name = textures_.Get(texture);
        if (!name) {
            list_.AddRectFilled({0, 0}, {width_, height_}, IM_COL32(0, 0, 0, 150));
            return;
        }
        float w = texture->Width() * scale_ * p.scaleX, h = texture->Height() * scale_ * p.scaleY;
        // A background: centred with no offset of its own, or larger than the canvas.
        const bool background = p.x == 0 && p.y == 0;
        if (background || texture->Width() > kCanvasWidth || texture->Height() > kCanvasHeight) {
            const float cover = std::max(width_ / texture->Width(), height_ / texture->Height());
            w = texture->Width() * cover;
            h = texture->Height() * cover;
        }
        list_.AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name)),
                       {centre.x - w / 2, centre.y - h / 2}, {centre.x + w / 2, centre.y + h / 2});
    }

    // The skeleton's pose: a figure turned by the playing track's progress, and the
    // animation's name.
    void PaintSkeleton(SkeletonGraphic& skeleton, ImVec2 centre, const Placement& p) {
        const TrackEntry* track = skeleton.State().GetCurrent(0);
        const float radius = 140 * scale_ * std::abs(p.scaleX);
        const double phase = track && track->Duration() > 0 ? std::fmod(track->TrackTime(), track->Duration()) /
                                                                  track->Duration()
                                                            : 0;
        const float angle = static_cast<float>(phase * 2 * 3.14159265358979);
        list_.AddCircleFilled(centre, radius, IM_COL32(40, 90, 160, 200), 64);
        list_.AddCircle(centre, radius, IM_COL32(150, 200, 255, 255), 64, 4);
        for (int arm = 0; arm < 3; ++arm) {
            const float a = angle + arm * 2.0943951f;
            list_.AddLine(centre, {centre.x + std::cos(a) * radius * 0.9f, centre.y + std::sin(a) * radius * 0.9f},
                          IM_COL32(220, 235, 255, 255), 6 * scale_);
        }
        if (track) PaintText(track->AnimationName(), {centre.x, centre.y + radius + 24 * scale_}, p, 24);
    }

    void PaintSlider(UISlider& slider, ImVec2 centre, const Placement& p) {
        const float w = 900 * scale_ * p.scaleX, h = 28 * scale_ * p.scaleY;
        const ImVec2 min{centre.x - w / 2, centre.y - h / 2}, max{centre.x + w / 2, centre.y + h / 2};
        list_.AddRectFilled(min, max, IM_COL32(40, 40, 48, 230), h / 2);
        if (slider.Value() > 0)
            list_.AddRectFilled(min, {min.x + w * slider.Value(), max.y}, IM_COL32(70, 200, 120, 255), h / 2);
        list_.AddRect(min, max, IM_COL32(200, 200, 210, 255), h / 2, 0, 2);
    }

    void PaintButton(ImVec2 centre, const Placement& p) {
        const float w = 360 * scale_ * p.scaleX, h = 90 * scale_ * p.scaleY;
        list_.AddRectFilled({centre.x - w / 2, centre.y - h / 2}, {centre.x + w / 2, centre.y + h / 2},
                            IM_COL32(50, 110, 210, 255), 12 * scale_);
    }

    void PaintText(const std::string& text, ImVec2 centre, const Placement& p, float canvasSize = 36) {
        if (text.empty()) return;
        const float size = canvasSize * scale_ * std::abs(p.scaleY);
        ImFont* font = Nearest(fonts_, static_cast<int>(size));
        if (!font) font = ImGui::GetFont();
        coverage_.Note(font, text);
        const float wrap = 1700 * scale_;
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
        const ImVec2 at{centre.x - extent.x / 2, centre.y - extent.y / 2};
        list_.AddText(font, size, {at.x + 2, at.y + 2}, IM_COL32(0, 0, 0, 200), text.data(), text.data() + text.size(),
                      wrap);
        list_.AddText(font, size, at, IM_COL32(255, 255, 255, 255), text.data(), text.data() + text.size(), wrap);
    }

    ImDrawList& list_;
    float width_, height_;
    const std::map<int, ImFont*>& fonts_;
    TextureCache& textures_;
    GlyphCoverage& coverage_;
    float scale_;
};

}  // namespace

void PaintCanvas(ImDrawList& drawList, float screenWidth, float screenHeight, const std::map<int, ImFont*>& fonts,
                 TextureCache& textures, GlyphCoverage& coverage) {
    Painter painter(drawList, screenWidth, screenHeight, fonts, textures, coverage);
    ForEachObject([&](GameObject& object) {
        painter.Paint(object);
        return true;
    });
}

}  // namespace bs
