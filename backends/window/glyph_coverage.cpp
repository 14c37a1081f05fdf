/*
 * Decodes drawn text to collect characters a font lacks, then moves them into a lasting set that
 * is merged with the common Chinese ranges for the next atlas.
 */
#include "backends/window/glyph_coverage.h"

#include <imgui_internal.h>

namespace bs {

void GlyphCoverage::Note(const ImFont* font, std::string_view text) {
    if (!font) return;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, at, end);
        if (length <= 0) break;
        at += length;
        // Control characters, broken bytes (read as U+FFFD), characters beyond the
        // atlas's 16 bits and those tried already: nothing to add.
        if (c < 0x20 || c == 0xFFFD || c > 0xFFFF || added_.count(static_cast<ImWchar>(c))) continue;
        if (!font->FindGlyphNoFallback(static_cast<ImWchar>(c))) missing_.insert(static_cast<ImWchar>(c));
    }
}

const ImWchar* GlyphCoverage::BuildRanges(ImFontAtlas& atlas) {
    // Remembered even if the new font still lacks them, so Note skips them and HasMissing does not
    // turn true again after every build.
    added_.insert(missing_.begin(), missing_.end());
    missing_.clear();
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
    for (ImWchar c : added_) builder.AddChar(c);
    // The builder appends and ends with a zero, so old content would end the list early.
    ranges_.clear();
    builder.BuildRanges(&ranges_);
    return ranges_.Data;
}

}  // namespace bs
