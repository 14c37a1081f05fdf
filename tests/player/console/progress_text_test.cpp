// The progress line fits the terminal, counting Chinese characters as two columns.
#include <gtest/gtest.h>

#include <string>

#include "player/console/display_width.h"
#include "player/console/progress_text.h"

namespace bs::player {
namespace {

// Column counts decide where text is cut, and the progress line is then held to the same measure.
// In the cut to 5 columns, two characters take 4 and a third would need 6, so two remain.
TEST(DisplayWidthTest, WideCharactersTakeTwoColumnsAndNothingIsCutMidCharacter) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    // Full-width Latin letters count double as well, and a stray invalid byte counts as one
    // column.
    for (const Case& c : {Case{"", 0}, Case{"abc", 3}, Case{"加载核心", 8}, Case{"MD5加载", 7},
                          Case{"ｆｕｌｌ", 8}, Case{"é", 1}, Case{"\xff", 1}}) {
        EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
    }
    EXPECT_EQ(FitToWidth("加载核心", 5), "加载");
    EXPECT_EQ(FitToWidth("ab加载", 3), "ab");
    EXPECT_EQ(FitToWidth("abc", 10), "abc");
}

TEST(ProgressLineTest, FitsEveryWidthAndShowsBytesAndFiles) {
    ProgressState state{0.35f, "35%", "加载核心...", 2100, 3};
    const std::string wide = ProgressLine(state, 120);
    EXPECT_NE(wide.find("35%  加载核心...  2.1 kB, 3 files"), std::string::npos) << wide;
    for (std::size_t columns : {1u, 10u, 20u, 33u, 40u, 59u, 80u, 200u}) {
        // The last column stays free: 80 columns allow 79, and 1 allows only an empty line.
        EXPECT_LE(DisplayWidth(ProgressLine(state, columns)), columns > 0 ? columns - 1 : 0) << columns;
    }
    EXPECT_EQ(PlainProgressLine(state), "35% 加载核心");
}

}  // namespace
}  // namespace bs::player
