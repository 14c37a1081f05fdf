// The information pages below the tab bar.
#include <gtest/gtest.h>

#include "tests/debugger/debugger_fixture.h"

namespace bs::test {
namespace {

// Checks what the debugger's information pages print and what their buttons do, by clicking tabs
// in a recording GUI and reading back the widgets of the last pass. A test sets figures on the
// fixture's services, opens a page through its tab, compares the texts drawn below the tab bar,
// and then clicks buttons to see the effect on the same services. Clicks are queued and land while
// a later frame draws, so a frame has to run between a click and the check of its result.
class InfoPagesTest : public DebuggerFixture {
protected:
    // The first frame lets the click on the tab land, and the second draws the page that it
    // selected. With a single frame, PageTexts could still read the pass in which the page was
    // being switched.
    void OpenPage(const char* tab) {
        OpenExpanded();
        gui->Click(tab);
        Frame();
        Frame();
    }
    // Texts of the widgets drawn after the tab bar, in order.
    std::vector<std::string> PageTexts() const {
        std::vector<std::string> texts;
        auto rows = gui->All(WidgetKind::Horizontal);
        if (rows.empty()) return texts;
        const auto& all = gui->Widgets();
        // The page starts after the first horizontal row and everything inside it. With the window
        // at index 0, the row at 1 and ten buttons in the row, the sum is 1 + 10 + 1 = 12. The
        // pointer subtraction needs rows[0] to point into the same list that Widgets() returns.
        std::size_t first = static_cast<std::size_t>(rows[0] - all.data()) + gui->Inside(*rows[0]).size() + 1;
        for (std::size_t i = first; i < all.size(); ++i)
            if (!all[i].text.empty()) texts.push_back(all[i].text);
        return texts;
    }
};

TEST_F(InfoPagesTest, MemoryFiguresAreDecimalMegabytesTruncated) {
    // The figures sit just below or between whole megabytes to tell truncation from rounding:
    // 2'999'999 must read 2MB and 999'999 must read 0MB. The 1'000'000 allocated bytes read 1MB,
    // which a divisor of 1'048'576 would turn into 0MB.
    memory->reserved = 2'999'999;
    memory->allocated = 1'000'000;
    memory->heap = 64'500'000;
    memory->heapUsed = 999'999;
    OpenPage("内存");
    EXPECT_EQ(PageTexts(), (std::vector<std::string>{"内存信息", "总内存：2MB", "已占用内存：1MB", "空闲中内存：1MB",
                                                     "总Mivo堆内存：64MB", "已占用Mivo堆内存：0MB",
                                                     "卸载未使用的资源", "使用GC垃圾回收"}));
    EXPECT_EQ(gui->Find("总内存：2MB")->style.fontSize, 32);

    // Both clicks are queued before one frame, and both must land in it, each raising its own
    // counter by exactly one.
    gui->Click("卸载未使用的资源");
    gui->Click("使用GC垃圾回收");
    Frame();
    EXPECT_EQ(memory->unloads, 1);
    EXPECT_EQ(memory->collections, 1);
}

TEST_F(InfoPagesTest, MemoryFiguresTakeTheColourTheConsoleLastSet) {
    Log::Warning("w");  // captured before the debugger exists: not at all
    OpenExpanded();
    // The order matters here: the entry has to be logged once the debugger exists and be drawn by
    // a frame before the tab is clicked, because it is the console's drawing that leaves the
    // colour behind.
    Log::Warning("last entry");
    Frame();  // the console draws it, leaving the bigger font yellow
    gui->Click("内存");
    Frame();
    Frame();
    EXPECT_EQ(gui->Find("内存信息")->style.normal.textColor, (Color{1, 0.92156863f, 0.015686275f, 1}));
}

TEST_F(InfoPagesTest, QualityMarkersNameTheLowestAndTheHighestLevel) {
    struct Case {
        std::vector<std::string> names;
        int level;
        std::string label;
    };
    const std::vector<std::string> six{"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    // With one level, index 0 is both the lowest and the highest. The last case fixes that the
    // lowest marker wins and that the two are not shown together.
    const std::vector<Case> cases{
        {six, 0, "图形质量：Very Low [最低]"},
        {six, 5, "图形质量：Ultra [最高]"},
        {six, 2, "图形质量：Medium"},
        {{"Only"}, 0, "图形质量：Only [最低]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        quality->names = c.names;
        quality->level = c.level;
        OpenPage("Quality");
        EXPECT_EQ(PageTexts(), (std::vector<std::string>{"Quality Information", c.label, "降低一级图形质量",
                                                         "提升一级图形质量"}));
    }
}

TEST_F(InfoPagesTest, QualityButtonsStepDownAndUp) {
    quality->level = 2;
    OpenPage("Quality");
    gui->Click("降低一级图形质量");
    // One frame is enough, since the check reads the level from the service and not from a redrawn
    // page.
    Frame();
    EXPECT_EQ(quality->level, 1);
    gui->Click("提升一级图形质量");
    Frame();
    EXPECT_EQ(quality->level, 2);
    Frame();
    EXPECT_EQ(quality->level, 2) << "a click counts in one pass only";
}

TEST_F(InfoPagesTest, FullScreenTwiceReturnsToTheFirstStateAtTheSameResolution) {
    OpenPage("Screen");
    EXPECT_EQ(PageTexts(), (std::vector<std::string>{"Screen Information", "DPI：96", "分辨率：1920 x 1080 @ 60Hz", "全屏"}));
    gui->Click("全屏");
    Frame();
    EXPECT_TRUE(display->fullScreen);
    gui->Click("全屏");
    Frame();
    EXPECT_FALSE(display->fullScreen);
    // Two clicks give two resolution calls, one for entering full screen and one for leaving it,
    // and the size passed must still be 1920 x 1080 after both.
    EXPECT_EQ(display->resolutionsSet, 2);
    EXPECT_EQ(display->width, 1920);
    EXPECT_EQ(display->height, 1080);
}

TEST_F(InfoPagesTest, EnvironmentNamesTheProductVersionEngineAndCompany) {
    engine->Info().productName = "Hello";
    engine->Info().version = "1.2.3";
    engine->Info().companyName = "Studio";
    OpenPage("Environment");
    EXPECT_EQ(PageTexts(), (std::vector<std::string>{"Environment Information", "项目名称：Hello", "项目版本：1.2.3",
                                                     "bootshell版本：1.0", "公司名称：Studio", "退出程序"}));
    gui->Click("退出程序");
    Frame();
    EXPECT_TRUE(Application::IsQuitting());
}

TEST_F(InfoPagesTest, DrawCallSystemAndTimePagesShowTheirFixedTexts) {
    OpenPage("DrawCall");
    EXPECT_EQ(PageTexts(), (std::vector<std::string>{"DrawCall信息", "真机无法显示DrawCall信息"}));
    // The debugger is already expanded, so switching pages needs just the click and the same two
    // frames that OpenPage uses.
    gui->Click("System");
    Frame();
    Frame();
    EXPECT_EQ(PageTexts(), (std::vector<std::string>{"System Information"}));
    gui->Click("Time");
    Frame();
    Frame();
    EXPECT_EQ(PageTexts(), (std::vector<std::string>{}));
    // PageTexts skips widgets without text, so an empty list alone would not show that the page is
    // blank. The total of 12 does: not even a spacer was drawn after the row.
    EXPECT_EQ(gui->Widgets().size(), 1 + 1 + 10u) << "the window, the row and its ten buttons";
}

TEST_F(InfoPagesTest, TheSystemPageListsTheMachinesFactsWhenTheyAreKnown) {
    struct Machine : SystemInfo {
        SystemFacts facts;
        SystemFacts Facts() override { return facts; }
    };
    auto machine = std::make_shared<Machine>();
    // The empty second field must leave out its whole line, not print a label with nothing behind
    // it. The memory of 16'999'999'999 bytes is cut to 16999MB, not rounded up to 17000MB.
    machine->facts = {"Linux 6.1.0 x86_64", "", 8, 16'999'999'999};
    ProvideService<SystemInfo>(machine);
    OpenPage("System");
    EXPECT_EQ(PageTexts(), (std::vector<std::string>{"System Information", "操作系统：Linux 6.1.0 x86_64",
                                                      "处理器数量：8", "系统内存：16999MB"}))
        << "an unknown device name is left out";
    // Takes the provider away again, so that this local machine does not stay registered after the
    // test. The checks above are EXPECT, which lets the test go on to this line when one of them
    // fails.
    ProvideService<SystemInfo>(nullptr);
}

TEST_F(InfoPagesTest, DrawCallAndSystemShareOneScrollPosition) {
    OpenPage("DrawCall");
    // Scrolls the first scroll view while DrawCall is showing. The same offset must then turn up
    // in the first scroll view of the System page, which was never scrolled itself.
    gui->ScrollTo(0, {0, 80});
    Frame();
    gui->Click("System");
    Frame();
    Frame();
    EXPECT_EQ(gui->All(WidgetKind::ScrollView).at(0)->scroll, (Vector2{0, 80}));
}

}  // namespace
}  // namespace bs::test
