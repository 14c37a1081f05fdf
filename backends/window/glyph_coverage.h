#pragma once
// Characters the loaded fonts lack, noticed as text is drawn and added when the font
// atlas is next built. The common Chinese set covers most texts but not all: a status
// text from the server, or a label such as "全屏", may hold any character.
#include <set>
#include <string_view>

#include <imgui.h>

namespace bs {

class GlyphCoverage {
public:
    // Notes every character of the UTF-8 `text` that `font` would draw as its fallback.
    void Note(const ImFont* font, std::string_view text);
    // Characters noted since the atlas was last built.
    bool HasMissing() const { return !missing_.empty(); }
    // The ranges to build the atlas with: the common Chinese set and every character
    // noted so far. Valid until the next call.
    const ImWchar* BuildRanges(ImFontAtlas& atlas);

private:
    std::set<ImWchar> missing_;
    std::set<ImWchar> added_;
    ImVector<ImWchar> ranges_;
};

}  // namespace bs
