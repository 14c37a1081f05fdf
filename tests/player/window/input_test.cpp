// `bootshell run --input` through SDL's offscreen driver: scripts drive the real window
// and its debugger, and what they did shows in the screenshots they take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/player/window/screen_image.h"
#include "tests/player/window/window_fixture.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

// The shrunk debugger window's place and size; the expanded one spans the screen's width.
constexpr int kShrunkX = 30, kShrunkY = 200, kShrunkWidth = 100, kShrunkHeight = 60;

// The window fixture's, with scripts named by their whole path.
class InputRunTest : public WindowRunTest {
protected:
    int Play(const std::filesystem::path& script, const std::string& name) { return PlayExample(script.string(), name); }
};

TEST_F(InputRunTest, TheDocumentedTourOpensEveryPageOfTheDebuggerAndShootsEach) {
    const std::filesystem::path tour = std::filesystem::path(BS_SOURCE_DIR) / "docs" / "debugger_tour.jsonl";
    // The page shows the script that is tested here.
    EXPECT_NE(ReadText(std::filesystem::path(BS_SOURCE_DIR) / "docs" / "input.md").find(ReadText(tour)),
              std::string::npos);
    const int exit = Play(tour, "tour");
    ASSERT_TRUE(RanThrough(exit)) << Output("tour");

    const char* shots[] = {"shrunk", "console", "memory", "scene",  "drawcall",
                           "system", "screen",  "quality", "time", "environment"};
    ScreenImage before;
    for (const char* shot : shots) {
        SCOPED_TRACE(shot);
        const ScreenImage image = ReadScreenImage(work.Path() / (std::string("debugger_") + shot + ".png"));
        ASSERT_EQ(image.width, 1280);
        ASSERT_EQ(image.height, 720);
        EXPECT_GT(DistinctColours(image), 50u) << "a drawn frame, not a blank one";
        // Below the tab bar: the page itself changed, not only which tab is lit.
        if (before.width > 0) {
            EXPECT_GT(ChangedShare(before, image, 34, 262, 1246, 556), 0.005);
        }
        before = image;
    }
}

TEST_F(InputRunTest, DraggingTheShrunkWindowByItsTopStripMovesItByTheDrag) {
    Write("drag.jsonl",
          "{\"frame\": 10, \"screenshot\": \"before.png\"}\n"
          "{\"frame\": 12, \"drag\": [[80, 208], [480, 408]], \"frames\": 10}\n"
          "{\"frame\": 26, \"screenshot\": \"after.png\"}\n");
    ASSERT_TRUE(RanThrough(Play(work.Path() / "drag.jsonl", "drag"))) << Output("drag");
    const ScreenImage before = ReadScreenImage(work.Path() / "before.png");
    const ScreenImage after = ReadScreenImage(work.Path() / "after.png");
    ASSERT_EQ(before.width, 1280);
    ASSERT_EQ(after.width, 1280);
    // The window's body (below its title, which may change colour when the window is
    // focused) is now 400 right and 200 down. Its frame-rate figure may have changed
    // meanwhile on a slow machine (a second passed), so a few pixels may differ...
    const int x0 = kShrunkX, y0 = kShrunkY + 22, x1 = kShrunkX + kShrunkWidth, y1 = kShrunkY + kShrunkHeight;
    EXPECT_LT(ChangedShare(before, after, x0, y0, x1, y1, 400, 200), 0.15);
    // ...and gone from where it was.
    EXPECT_GT(ChangedShare(before, after, x0, y0, x1, y1), 0.2);
}

TEST_F(InputRunTest, ClickingTheFrameRateButtonByItsLabelExpandsTheWindowAndAMissingLabelOnlyWarns) {
    Write("label.jsonl",
          "{\"frame\": 8, \"screenshot\": \"before.png\"}\n"
          "{\"frame\": 9, \"click_label\": \"No such button\"}\n"
          "{\"frame\": 10, \"click_label\": \"FPS:*\"}\n"
          "{\"frame\": 14, \"screenshot\": \"after.png\"}\n");
    ASSERT_TRUE(RanThrough(Play(work.Path() / "label.jsonl", "label"))) << Output("label");
    EXPECT_NE(Output("label").find("warning: input: line 2: no widget labelled \"No such button\""),
              std::string::npos)
        << Output("label");

    const ScreenImage before = ReadScreenImage(work.Path() / "before.png");
    const ScreenImage after = ReadScreenImage(work.Path() / "after.png");
    ASSERT_EQ(before.width, 1280);
    ASSERT_EQ(after.width, 1280) << "the run went on past the warning";
    // The expanded window's tabs and console fill the band beside and below the shrunk one.
    EXPECT_GT(ChangedShare(before, after, 140, 230, 1250, 556), 0.05);
}

TEST_F(InputRunTest, AMalformedLineIsRefusedWithItsNumberBeforeTheRunStarts) {
    Write("bad.jsonl",
          "{\"frame\": 1, \"screenshot\": \"first.png\"}\n"
          "# a comment\n"
          "{\"frame\": 5, \"clik\": [10, 10]}\n");
    EXPECT_EQ(Play(work.Path() / "bad.jsonl", "bad"), 1);
    const std::string output = Output("bad");
    EXPECT_NE(output.find("bad.jsonl:3: unknown field \"clik\""), std::string::npos) << output;
    // Nothing ran: no example served, no window, no screenshot of line 1.
    EXPECT_EQ(output.find("the example game"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "first.png"));
}

}  // namespace
}  // namespace bs::test
