// The console page: capture, the button colour, the filters and counts, the entry
// list, the selection and the detail view.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "debugger/debugger_colors.h"
#include "tests/debugger/debugger_fixture.h"

namespace bs::test {
namespace {

using namespace debugger_colors;

class ConsoleTest : public DebuggerFixture {
protected:
    // The rows of the entry list: the horizontal groups inside the first scroll view.
    std::vector<std::vector<const RecordedWidget*>> Rows() const {
        std::vector<std::vector<const RecordedWidget*>> rows;
        auto views = gui->All(WidgetKind::ScrollView);
        if (views.empty()) return rows;
        for (auto* w : gui->Inside(*views[0]))
            if (w->kind == WidgetKind::Horizontal) rows.push_back(gui->Inside(*w));
        return rows;
    }
    const RecordedWidget* DetailLabel() const {
        auto views = gui->All(WidgetKind::ScrollView);
        if (views.size() < 2) return nullptr;
        auto inside = gui->Inside(*views[1]);
        return inside.empty() ? nullptr : inside[0];
    }
};

TEST_F(ConsoleTest, TheButtonColourAndTheCountsFollowTheLevelsCaptured) {
    struct Case {
        const char* name;
        std::vector<LogType> levels;
        Color colour;
        std::vector<std::string> toggles;
    };
    const std::vector<Case> cases{
        {"assert", {LogType::Assert}, kWhite, {"Info [0]", "Warning [0]", "Error [0]", "Fatal [1]"}},
        {"exception", {LogType::Exception}, kRed, {"Info [0]", "Warning [0]", "Error [1]", "Fatal [0]"}},
        {"warning alone", {LogType::Warning}, kYellow, {"Info [0]", "Warning [1]", "Error [0]", "Fatal [0]"}},
        {"warning after error", {LogType::Error, LogType::Warning}, kRed,
         {"Info [0]", "Warning [1]", "Error [1]", "Fatal [0]"}},
        {"info", {LogType::Log, LogType::Log}, kWhite, {"Info [2]", "Warning [0]", "Error [0]", "Fatal [0]"}},
        {"three errors", {LogType::Error, LogType::Exception, LogType::Error}, kRed,
         {"Info [0]", "Warning [0]", "Error [3]", "Fatal [0]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenExpanded();
        for (LogType level : c.levels) Log::Write(level, "message", "trace");
        Frame();
        EXPECT_EQ(FpsButton()->contentColor, c.colour);
        std::vector<std::string> toggles;
        for (auto* t : gui->All(WidgetKind::Toggle))
            if (!t->text.empty()) toggles.push_back(t->text);
        EXPECT_EQ(toggles, c.toggles);
    }
}

TEST_F(ConsoleTest, CapturedEntriesShowTypeTimeAndMessageInTheirLevelColour) {
    OpenExpanded();
    Log::Error("disk full");
    Log::Warning("slow frame");
    Log::Write(LogType::Assert, "broken invariant");
    Frame();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    const std::regex time(R"(\[\d\d:\d\d:\d\d\] )");
    struct Expected {
        const char* type;
        const char* message;
        Color colour;
    };
    const Expected expected[] = {{"[Error] ", "disk full", kRed},
                                 {"[Warning] ", "slow frame", kYellow},
                                 {"[Fatal] ", "broken invariant", kRed}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].message);
        auto& row = rows[i];
        ASSERT_GE(row.size(), 5u);
        EXPECT_EQ(row[0]->kind, WidgetKind::Toggle);
        EXPECT_EQ(row[0]->text, "");
        EXPECT_FALSE(row[0]->on);
        EXPECT_EQ(row[1]->text, expected[i].type);
        EXPECT_EQ(row[1]->contentColor, expected[i].colour);
        EXPECT_EQ(row[1]->style.fontSize, 32);
        EXPECT_EQ(row[1]->style.normal.textColor, expected[i].colour);
        EXPECT_TRUE(std::regex_match(row[2]->text, time)) << row[2]->text;
        EXPECT_EQ(row[3]->text, expected[i].message);
        EXPECT_EQ(row[3]->style.name, "label");
        EXPECT_EQ(row[3]->options, GuiOptions::MaxWidth(700));
        EXPECT_EQ(row[4]->kind, WidgetKind::FlexibleSpace);
    }
}

TEST_F(ConsoleTest, InfoEntriesAreCountedButListedOnlyOnceTheirToggleIsOn) {
    OpenExpanded();
    for (int i = 0; i < 5; ++i) Log::Info("step " + std::to_string(i));
    Frame();
    const RecordedWidget* info = gui->Find(WidgetKind::Toggle, "Info [5]");
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->on);
    EXPECT_EQ(info->contentColor, kGrey);
    EXPECT_EQ(info->style.fontSize, 26);
    EXPECT_TRUE(Rows().empty());

    gui->Click("Info [5]");
    Frame();
    Frame();
    EXPECT_EQ(Rows().size(), 5u);
    EXPECT_EQ(gui->Find(WidgetKind::Toggle, "Info [5]")->contentColor, kWhite);
    EXPECT_EQ(gui->Find("[Info] ")->contentColor, kWhite);

    gui->Click("Error [0]");
    Frame();
    Frame();
    EXPECT_FALSE(gui->Find(WidgetKind::Toggle, "Error [0]")->on);
    EXPECT_EQ(gui->Find(WidgetKind::Toggle, "Error [0]")->contentColor, kGrey);
}

TEST_F(ConsoleTest, AnUnknownLevelIsCapturedWithoutATypeAndNeverListed) {
    Debugger& debugger = OpenExpanded();
    debugger.LogHandler("odd", "", static_cast<LogType>(7));
    Log::Error("known");
    Frame();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3]->text, "known");
    EXPECT_TRUE(gui->Find("Error [1]"));
    // It still takes an index: selecting the listed entry shows that entry.
    gui->Click("", 0);
    Frame();
    ASSERT_TRUE(DetailLabel());
    EXPECT_EQ(DetailLabel()->text.rfind("known", 0), 0u);
}

// A game or a host that logs without end: the console keeps the newest entries, a
// selected entry that goes takes the selection with it, and the counts count every one.
TEST_F(ConsoleTest, TheConsoleKeepsTheNewestEntriesAndCountsThemAll) {
    OpenExpanded();
    Log::Write(LogType::Error, "early", "");
    Frame();
    Log::Write(LogType::Error, "kept", "at kept()");
    Frame();
    gui->Click("", 1);
    Frame();
    Frame();
    constexpr int kLogged = 7000;
    for (int i = 0; i < kLogged; ++i) Log::Write(LogType::Error, "m" + std::to_string(i), "");
    Frame();
    const auto rows = Rows();
    ASSERT_GE(rows.size(), 5000u);
    EXPECT_LE(rows.size(), 6250u);
    EXPECT_EQ(rows.back()[3]->text, "m" + std::to_string(kLogged - 1));
    EXPECT_NE(rows.front()[3]->text, "early");
    // The selection went with its entry, which was among the oldest.
    EXPECT_FALSE(DetailLabel());
    std::vector<std::string> toggles;
    for (auto* t : gui->All(WidgetKind::Toggle))
        if (!t->text.empty()) toggles.push_back(t->text);
    EXPECT_NE(std::find(toggles.begin(), toggles.end(), "Error [" + std::to_string(kLogged + 2) + "]"), toggles.end());
}

TEST_F(ConsoleTest, TheSelectedToggleCannotClearTheSelectionButAnotherMovesIt) {
    OpenExpanded();
    Log::Write(LogType::Error, "first", "at first()");
    Log::Write(LogType::Error, "second", "at second()");
    Frame();
    EXPECT_FALSE(DetailLabel()) << "nothing selected";

    gui->Click("", 1);
    Frame();
    Frame();
    EXPECT_FALSE(Rows()[0][0]->on);
    EXPECT_TRUE(Rows()[1][0]->on);
    EXPECT_EQ(DetailLabel()->text, "second\r\n\r\nat second()");

    gui->Click("", 1);  // the selected one again
    Frame();
    Frame();
    EXPECT_TRUE(Rows()[1][0]->on);
    EXPECT_EQ(DetailLabel()->text, "second\r\n\r\nat second()");

    gui->Click("", 0);
    Frame();
    Frame();
    EXPECT_TRUE(Rows()[0][0]->on);
    EXPECT_FALSE(Rows()[1][0]->on);
    EXPECT_EQ(DetailLabel()->text, "first\r\n\r\nat first()");
}

TEST_F(ConsoleTest, TheDetailViewIsOneWhiteLabelInTheBiggerFont) {
    OpenExpanded();
    Log::Write(LogType::Warning, "texture missing", "LoadTexture\nStart");
    Frame();
    gui->Click("", 0);
    Frame();
    const RecordedWidget* detail = DetailLabel();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->kind, WidgetKind::Label);
    EXPECT_EQ(detail->text, "texture missing\r\n\r\nLoadTexture\nStart");
    EXPECT_EQ(detail->style.fontSize, 32);
    EXPECT_EQ(detail->style.normal.textColor, kWhite);
    auto views = gui->All(WidgetKind::ScrollView);
    ASSERT_EQ(views.size(), 2u);
    for (auto* view : views) {
        EXPECT_EQ(view->style.name, "box");
        EXPECT_EQ(view->options, GuiOptions::FixedHeight(400));
    }
}

TEST_F(ConsoleTest, ClearEmptiesTheListZeroesTheCountsWhitensTheButtonAndDropsTheDetail) {
    OpenExpanded();
    Log::Error("e");
    Log::Warning("w");
    Log::Write(LogType::Assert, "a");
    Log::Info("i");
    Frame();
    gui->Click("", 0);
    Frame();
    ASSERT_TRUE(DetailLabel());
    gui->Click("Clear");
    Frame();
    Frame();
    EXPECT_EQ(FpsButton()->contentColor, kWhite);
    for (const char* label : {"Info [0]", "Warning [0]", "Error [0]", "Fatal [0]"})
        EXPECT_TRUE(gui->Find(WidgetKind::Toggle, label)) << label;
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(DetailLabel());
    const RecordedWidget* clear = gui->Find(WidgetKind::Button, "Clear");
    EXPECT_EQ(clear->style.fontSize, 32);
    EXPECT_EQ(clear->options, GuiOptions{});
}

TEST_F(ConsoleTest, TheConsoleWidensTheSkinsScrollBarsForGood) {
    OpenExpanded();
    const GuiSkin& skin = gui->Skin();
    EXPECT_EQ(skin.verticalScrollbar.fixedWidth, 40);
    EXPECT_EQ(skin.verticalScrollbarThumb.fixedWidth, 60);
    EXPECT_EQ(skin.horizontalScrollbar.fixedHeight, 40);
    EXPECT_EQ(skin.horizontalScrollbarThumb.fixedHeight, 40);
}

TEST_F(ConsoleTest, TheSelectionFiltersAndScrollPositionsOutliveShrinking) {
    OpenExpanded();
    Log::Error("kept");
    Frame();
    gui->Click("", 0);
    gui->Click("Warning [0]");
    gui->ScrollTo(0, {0, 25});
    Frame();
    gui->Click(FpsButton()->text);
    Frame();
    Frame();
    gui->Click(FpsButton()->text);
    Frame();
    Frame();
    EXPECT_TRUE(Rows()[0][0]->on);
    EXPECT_FALSE(gui->Find(WidgetKind::Toggle, "Warning [0]")->on);
    EXPECT_EQ(gui->All(WidgetKind::ScrollView)[0]->scroll, (Vector2{0, 25}));
}

}  // namespace
}  // namespace bs::test
