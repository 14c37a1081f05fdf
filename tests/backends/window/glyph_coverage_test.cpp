// Characters the fonts lack are noted while text is drawn and join the next atlas.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "backends/window/glyph_coverage.h"

namespace bs::test {
namespace {

class GlyphCoverageTest : public ::testing::Test {
protected:
    GlyphCoverageTest() : context(ImGui::CreateContext()) {
        // The built-in font: printable ASCII only.
        font = ImGui::GetIO().Fonts->AddFontDefault();
        ImGui::GetIO().Fonts->Build();
    }
    ~GlyphCoverageTest() override { ImGui::DestroyContext(context); }

    // Whether the zero-ended list of [first, last] pairs holds the character.
    static bool Covers(const ImWchar* ranges, ImWchar c) {
        for (; ranges[0]; ranges += 2)
            if (ranges[0] <= c && c <= ranges[1]) return true;
        return false;
    }

    ImGuiContext* context;
    ImFont* font = nullptr;
    GlyphCoverage coverage;
};

TEST_F(GlyphCoverageTest, ACharacterTheFontLacksJoinsTheNextAtlasOnce) {
    coverage.Note(font, "FPS:60");
    EXPECT_FALSE(coverage.HasMissing()) << "the font has every ASCII letter";
    coverage.Note(font, "\xE5\x85\xA8\xE5\xB1\x8F");  // 全屏
    ASSERT_TRUE(coverage.HasMissing());
    const ImWchar* ranges = coverage.BuildRanges(*ImGui::GetIO().Fonts);
    EXPECT_TRUE(Covers(ranges, 0x5168));  // 全
    EXPECT_TRUE(Covers(ranges, 0x5C4F));  // 屏
    EXPECT_TRUE(Covers(ranges, 0x4E2D)) << "the common set stays";  // 中
    EXPECT_FALSE(coverage.HasMissing());
    // A character no font file holds is tried once, not at every frame.
    coverage.Note(font, "\xE5\xB1\x8F");
    EXPECT_FALSE(coverage.HasMissing());
}

TEST_F(GlyphCoverageTest, BrokenAndControlBytesAreNoCharactersToAdd) {
    coverage.Note(font, std::string_view("\t\n\xFF\xFE", 4));
    coverage.Note(nullptr, "\xE5\x85\xA8");
    EXPECT_FALSE(coverage.HasMissing());
}

}  // namespace
}  // namespace bs::test
