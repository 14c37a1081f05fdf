// The window as a player and a tester use it: taps land on the scene's widgets (the
// disconnect dialog's reconnect button, a game's toggle, slider and input field) and on
// the debugger's, whatever happened to the pointer or the label before; and what shows
// is whole: the console's newest line, the health advice, every caption.
#include <cmath>

#include "tests/player/window/window_fixture.h"

namespace bs::test {
namespace {

// At 1280 x 720 the 1920 x 1080 canvas is drawn at 2/3: canvas (x, y) is the pixel
// (640 + x * 2/3, 360 - y * 2/3). The reconnect button sits at (0, -120).
constexpr int kReconnectX = 640, kReconnectY = 440;

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool Near(float a, float b) { return std::abs(a - b) <= 1; }

// Clearly green: the fill colour of a toggle that is on and of a slider's bar.
bool Green(const ScreenImage& image, int x, int y) {
    const unsigned char* p = image.At(x, y);
    return p[1] > 150 && p[0] < 120 && p[2] < 160;
}

TEST_F(WindowRunTest, TheReconnectButtonRunsTheLastCallbackOncePerTapAndNothingElseDoes) {
    const std::string lua = R"(
local Game = {}
function Game:OnStarted()
    UILoader.Discconect(function() Log.Info("the first callback ran") end)
    UILoader.Discconect(function() Log.Info("the reconnect callback ran") end)
end
return { Game = Game }
)";
    Write("reconnect.jsonl",
          // Two taps on the button...
          "{\"frame\": 60, \"click\": [640, 440]}\n"
          "{\"frame\": 66, \"click\": [640, 440]}\n"
          // ...a tap on the mask beside it, and a press on it released far from it.
          "{\"frame\": 72, \"click\": [640, 600]}\n"
          "{\"frame\": 76, \"drag\": [[640, 440], [640, 650]], \"frames\": 3}\n"
          "{\"frame\": 86, \"screenshot\": \"dialog.png\"}\n");
    ASSERT_TRUE(RanThrough(PlayGame(lua, "", "reconnect.jsonl", "reconnect"))) << Output("reconnect");
    const std::string log = Log("reconnect");
    EXPECT_EQ(Count(log, "UILoader Discconect!"), 2) << log;
    EXPECT_EQ(Count(log, "the reconnect callback ran"), 2) << log;
    EXPECT_EQ(Count(log, "the first callback ran"), 0) << log;
    // The dialog stays up: the button is still drawn where it was tapped.
    const ScreenImage image = ReadScreenImage(work.Path() / "dialog.png");
    ASSERT_EQ(image.width, 1280);
    const unsigned char* button = image.At(kReconnectX - 100, kReconnectY);
    EXPECT_GT(button[2], 150) << "the reconnect button's blue";
}

TEST_F(WindowRunTest, AToggleASliderAndAnInputFieldTakeTapsAndText) {
    // Toggle at canvas (-600, 400): pixel (240, 93); slider (0, 300): y 160, x 340 to 940;
    // input field (0, 180): pixel (640, 240).
    const std::string children = R"(
{"name": "Toggle", "anchoredPosition": [-600, 400], "components": [{"kind": "Toggle", "fields": {"isOn": false}}]},
{"name": "Slider", "anchoredPosition": [0, 300], "components": [{"kind": "Slider", "fields": {"value": 0}}]},
{"name": "Name", "anchoredPosition": [0, 180], "components": [{"kind": "InputField"}]},
{"name": "Locked", "anchoredPosition": [0, 40], "components": [{"kind": "InputField", "fields": {"readOnly": true, "text": "fixed"}}]},
{"name": "Small", "anchoredPosition": [-400, -300], "components": [{"kind": "Text", "fields": {"text": "small", "fontSize": 24}}]},
{"name": "Large", "anchoredPosition": [400, -300], "components": [{"kind": "Text", "fields": {"text": "large", "fontSize": 48}}]})";
    const std::string lua = R"(
local Game = {}
function Game:OnStarted() UILoader.SetActive(false) end
return { Game = Game }
)";
    Write("widgets.jsonl",
          "{\"frame\": 50, \"screenshot\": \"before.png\"}\n"
          "{\"frame\": 52, \"click\": [240, 93]}\n"
          "{\"frame\": 56, \"click\": [790, 160]}\n"
          "{\"frame\": 60, \"click\": [640, 240]}\n"
          "{\"frame\": 63, \"text\": \"hello\"}\n"
          "{\"frame\": 65, \"key\": \"Backspace\"}\n"
          "{\"frame\": 68, \"text\": \"p 你好\"}\n"
          // Return ends the editing: what is typed next goes nowhere; nor into a read-only field.
          "{\"frame\": 70, \"key\": \"Return\"}\n"
          "{\"frame\": 73, \"text\": \"lost\"}\n"
          "{\"frame\": 75, \"click\": [640, 333]}\n"
          "{\"frame\": 78, \"text\": \"lost\"}\n"
          "{\"frame\": 82, \"screenshot\": \"after.png\"}\n"
          "{\"frame\": 82, \"widgets\": \"after.json\"}\n");
    ASSERT_TRUE(RanThrough(PlayGame(lua, children, "widgets.jsonl", "widgets"))) << Output("widgets");
    const ScreenImage before = ReadScreenImage(work.Path() / "before.png");
    const ScreenImage after = ReadScreenImage(work.Path() / "after.png");
    ASSERT_EQ(before.width, 1280);
    ASSERT_EQ(after.width, 1280);
    EXPECT_FALSE(Green(before, 240, 93));
    EXPECT_TRUE(Green(after, 240, 93)) << "the toggle is on";
    EXPECT_FALSE(Green(before, 700, 160));
    EXPECT_TRUE(Green(after, 700, 160)) << "the slider is filled to the tap";
    EXPECT_FALSE(Green(after, 880, 160)) << "and no further";

    const auto widgets = ReadWidgets(work.Path() / "after.json");
    std::vector<std::string> fields;
    for (const ListedWidget& w : widgets)
        if (w.kind == "canvas input field") fields.push_back(w.label);
    EXPECT_EQ(fields, (std::vector<std::string>{"hellp 你好", "fixed"}));
    // A template's font size shows.
    const ListedWidget* small = FindWidget(widgets, "small");
    const ListedWidget* large = FindWidget(widgets, "large");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NEAR(large->rect.height / small->rect.height, 2.0, 0.25);
}

TEST_F(WindowRunTest, AToggleWhoseLabelChangesEveryFrameStillTakesAClick) {
    // The game logs every frame, so the console's "Info [N]" changes between the press
    // and the release of the click.
    const std::string lua = R"(
local Game = {}
function Game:OnStarted() UILoader.SetActive(false) self.frames = 0 end
function Game:OnUpdate() self.frames = self.frames + 1 Log.Info("frame " .. self.frames) end
return { Game = Game }
)";
    Write("label.jsonl",
          "{\"frame\": 40, \"click_label\": \"FPS:*\"}\n"
          "{\"frame\": 46, \"widgets\": \"before.json\"}\n"
          "{\"frame\": 48, \"click_label\": \"Info [*\"}\n"
          "{\"frame\": 54, \"widgets\": \"after.json\"}\n"
          "{\"frame\": 54, \"screenshot\": \"panel.png\"}\n");
    // A text of the game's lies behind the right part of the expanded window's tab row.
    const std::string behind =
        R"({"name": "Behind", "anchoredPosition": [600, 177], "components": [{"kind": "Text", "fields": )"
        R"({"text": "MMMMMMMMMMMM", "fontSize": 72}}]})";
    ASSERT_TRUE(RanThrough(PlayGame(lua, behind, "label.jsonl", "label"))) << Output("label");
    const std::vector<ListedWidget> beforeList = ReadWidgets(work.Path() / "before.json");
    const std::vector<ListedWidget> afterList = ReadWidgets(work.Path() / "after.json");
    EXPECT_EQ(FindWidget(beforeList, "[Info] "), nullptr) << "info is not listed yet";
    EXPECT_NE(FindWidget(afterList, "[Info] "), nullptr) << "the click switched it on";

    // The panel there is of one colour: nothing of the game shows through it.
    const ScreenImage image = ReadScreenImage(work.Path() / "panel.png");
    ASSERT_EQ(image.width, 1280);
    const unsigned char* panel = image.At(1000, 228);
    int through = 0;
    for (int y = 228; y < 256; ++y)
        for (int x = 880; x < 1240; ++x)
            for (int c = 0; c < 3; ++c) through += std::abs(image.At(x, y)[c] - panel[c]) > 3;
    EXPECT_EQ(through, 0);
}

TEST_F(WindowRunTest, ATapOnTheTitleStripAfterThePointerJumpedLeavesTheWindowInPlace) {
    // A touch arrives far from where the pointer last was: the press frame's jump is no drag.
    Write("jump.jsonl",
          "{\"frame\": 10, \"move\": [900, 650]}\n"
          "{\"frame\": 12, \"widgets\": \"before.json\"}\n"
          "{\"frame\": 14, \"click\": [80, 208]}\n"
          "{\"frame\": 16, \"move\": [1000, 100]}\n"
          "{\"frame\": 20, \"widgets\": \"after.json\"}\n");
    ASSERT_TRUE(RanThrough(PlayExample("jump.jsonl", "jump"))) << Output("jump");
    const std::vector<ListedWidget> beforeList = ReadWidgets(work.Path() / "before.json");
    const std::vector<ListedWidget> afterList = ReadWidgets(work.Path() / "after.json");
    const ListedWidget* before = FindWidget(beforeList, "FPS:");
    const ListedWidget* after = FindWidget(afterList, "FPS:");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr) << "the window is still on screen";
    EXPECT_TRUE(Near(before->rect.x, after->rect.x) && Near(before->rect.y, after->rect.y))
        << before->rect.x << "," << before->rect.y << " -> " << after->rect.x << "," << after->rect.y;
}

TEST_F(WindowRunTest, TheOnScreenConsolesNewestLineIsOnScreenAtEverySize) {
    // 60 lines, then one a frame: the console keeps the last 50, the newest at the bottom,
    // 15 units each from 10 on a virtual 1200 x 800 canvas stretched to the screen.
    const std::string lua = R"(
local Game = {}
function Game:OnStarted()
    UILoader.SetActive(false)
    self.gameObject:AddComponent("ConsoleToScreen")
    for i = 1, 60 do Log.Info("console line " .. i .. " ==========") end
end
function Game:OnUpdate() Log.Info("newest line ====================") end
return { Game = Game }
)";
    Write("console.jsonl", "{\"frame\": 60, \"screenshot\": \"console.png\"}\n");
    for (const int height : {720, 600}) {
        SCOPED_TRACE(height);
        const std::string name = "console" + std::to_string(height);
        ASSERT_TRUE(RanThrough(PlayGame(lua, "", "console.jsonl", name, "1280x" + std::to_string(height))))
            << Output(name);
        std::filesystem::rename(work.Path() / "console.png", work.Path() / (name + ".png"));
        const ScreenImage image = ReadScreenImage(work.Path() / (name + ".png"));
        ASSERT_EQ(image.height, height);
        const double scale = height / 800.0;
        const int top = static_cast<int>((10 + 49 * 15) * scale), bottom = static_cast<int>((10 + 50 * 15) * scale);
        ASSERT_LT(bottom, height);
        int bright = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 10; x < 400; ++x) bright += image.At(x, y)[0] > 150 && image.At(x, y)[1] > 150;
        EXPECT_GT(bright, 40) << "the 50th line is drawn";
    }
}

TEST_F(WindowRunTest, TheHealthAdviceFitsOnOneLineAt16By9AndAt4By3) {
    // The first frame, the loading screen's: a boot may be done by any later one.
    Write("advice.jsonl", "{\"frame\": 1, \"widgets\": \"advice.json\"}\n");
    for (const char* size : {"1280x720", "1024x768"}) {
        SCOPED_TRACE(size);
        const std::string name = std::string("advice-") + size;
        ASSERT_TRUE(RanThrough(PlayExample("advice.jsonl", name, size))) << Output(name);
        const auto widgets = ReadWidgets(work.Path() / "advice.json");
        const ListedWidget* advice = FindWidget(widgets, "抵制不良游戏");
        ASSERT_NE(advice, nullptr);
        EXPECT_EQ(advice->label.substr(advice->label.size() - 3), "。");
        // Whole on the screen...
        EXPECT_TRUE(Near(advice->visible.width, advice->rect.width) && Near(advice->visible.height, advice->rect.height))
            << advice->rect.y << " + " << advice->rect.height;
        // ...and one line: no higher than the one-line percentage above it.
        const ListedWidget* percent = nullptr;
        for (const ListedWidget& w : widgets)
            if (w.kind == "canvas text" && !w.label.empty() && w.label.back() == '%') percent = &w;
        ASSERT_NE(percent, nullptr);
        EXPECT_LE(advice->rect.height, percent->rect.height + 1);
    }
}

// Every caption of the debugger's pages and of the loading screen has the room its text
// needs, and no widget outside a scroll view is cut by the window or the screen.
void ExpectNothingCut(const std::vector<ListedWidget>& widgets) {
    ASSERT_FALSE(widgets.empty());
    for (const ListedWidget& w : widgets) {
        SCOPED_TRACE(w.kind + " \"" + w.label + "\"");
        if (w.kind != "label" && w.kind != "canvas text") {
            EXPECT_LE(w.needsWidth, w.rect.width + 1);
            EXPECT_LE(w.needsHeight, w.rect.height + 1);
        }
        if (!w.scrolled) {
            EXPECT_TRUE(Near(w.visible.width, w.rect.width) && Near(w.visible.height, w.rect.height));
        }
    }
}

TEST_F(WindowRunTest, NoCaptionIsCutOnAnyPageNorAfterTheSwitchToFullScreen) {
    const std::string lua = R"(
local Game = {}
function Game:OnStarted()
    UILoader.Discconect(function() end)
    UILoader.RefreshProgress(0.5, "加载核心")
end
return { Game = Game }
)";
    std::string script = "{\"frame\": 40, \"widgets\": \"dialog.json\"}\n"
                         "{\"frame\": 42, \"click_label\": \"FPS:*\"}\n";
    const char* tabs[] = {"日志", "内存", "场景", "DrawCall", "System", "Screen", "Quality", "Time", "Environment"};
    int frame = 46;
    for (const char* tab : tabs) {
        script += "{\"frame\": " + std::to_string(frame) + ", \"click_label\": \"" + tab + "\"}\n";
        script += "{\"frame\": " + std::to_string(frame + 4) + ", \"widgets\": \"" + tab + ".json\"}\n";
        frame += 6;
    }
    script += "{\"frame\": " + std::to_string(frame) + ", \"click_label\": \"场景\"}\n" +
              "{\"frame\": " + std::to_string(frame + 6) + ", \"click_label\": \"Game\"}\n" +
              "{\"frame\": " + std::to_string(frame + 10) + ", \"click_label\": \"Transform\"}\n" +
              "{\"frame\": " + std::to_string(frame + 14) + ", \"widgets\": \"inspector.json\"}\n";
    frame += 16;
    script += "{\"frame\": " + std::to_string(frame) + ", \"click_label\": \"Screen\"}\n" +
              "{\"frame\": " + std::to_string(frame + 4) + ", \"click_label\": \"全屏\"}\n" +
              "{\"frame\": " + std::to_string(frame + 10) + ", \"widgets\": \"full.json\"}\n";
    Write("captions.jsonl", script);
    ASSERT_TRUE(RanThrough(PlayGame(lua, "", "captions.jsonl", "captions"))) << Output("captions");

    const auto dialog = ReadWidgets(work.Path() / "dialog.json");
    ASSERT_NE(FindWidget(dialog, "重新连接"), nullptr);
    EXPECT_EQ(FindWidget(dialog, "重新连接")->kind, "canvas button");
    ExpectNothingCut(dialog);
    for (const char* tab : tabs) {
        SCOPED_TRACE(tab);
        const auto widgets = ReadWidgets(work.Path() / (std::string(tab) + ".json"));
        ASSERT_NE(FindWidget(widgets, tab), nullptr) << "the page was opened";
        ExpectNothingCut(widgets);
    }
    // The transform's rows line up: their labels take one width.
    const auto inspector = ReadWidgets(work.Path() / "inspector.json");
    ExpectNothingCut(inspector);
    const ListedWidget* position = FindWidget(inspector, "Position:");
    ASSERT_NE(position, nullptr) << "the transform inspector is open";
    for (const char* row : {"Rotation:", "Scale:"}) {
        SCOPED_TRACE(row);
        const ListedWidget* label = FindWidget(inspector, row);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(Near(label->rect.x, position->rect.x) && Near(label->rect.width, position->rect.width));
    }
    const auto full = ReadWidgets(work.Path() / "full.json");
    ASSERT_NE(FindWidget(full, "Environment"), nullptr);
    ExpectNothingCut(full);
}

}  // namespace
}  // namespace bs::test
