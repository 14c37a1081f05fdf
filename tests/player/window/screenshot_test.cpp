// `bootshell run --screenshot` through SDL's offscreen driver: the loading screen of
// the example game halfway through its boot, and the expanded console over it.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Image ReadPng(const std::filesystem::path& path) {
    Image image;
    int channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load(path.string().c_str(), &image.width, &image.height, &channels, 4), stbi_image_free);
    if (pixels) image.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(image.width) * image.height * 4);
    return image;
}

std::size_t DistinctColours(const Image& image) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        colours.insert(image.rgba[i] << 16 | image.rgba[i + 1] << 8 | image.rgba[i + 2]);
    return colours.size();
}

// The share of the rectangle's pixels that differ clearly (by more than 48 in a channel).
double ChangedShare(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
    int changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            bool differs = false;
            for (int c = 0; c < 3; ++c) differs |= std::abs(a.At(x, y)[c] - b.At(x, y)[c]) > 48;
            changed += differs;
        }
    return static_cast<double>(changed) / ((x1 - x0) * (y1 - y0));
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No display: the window must come up through the offscreen driver.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }

    // The bundled example, captured at frame 20 (halfway through its boot at 60 frames a second); clicks are "X,Y@N".
    int Shoot(const std::string& name, const std::vector<std::string>& clicks = {}) {
        std::vector<std::string> args{"run", "--data", (work.Path() / name).string(), "--size", "1280x720",
                                      "--screenshot", (work.Path() / (name + ".png")).string(),
                                      "--screenshot-frame", "20"};
        for (auto& click : clicks) args.insert(args.end(), {"--click", click});
        return RunBootshell(args, work.Path() / (name + ".out"), work.Path() / (name + ".out"));
    }

    TempDir work;
};

TEST_F(ScreenshotTest, TheLoadingScreenAndTheExpandedConsoleOverItAreDrawnAndDifferWhereTheConsoleIs) {
    const int loading = Shoot("loading");
    ASSERT_TRUE(loading == 0 || loading == 3) << ReadText(work.Path() / "loading.out");
    // The frame-rate button of the shrunk window, then the console's Info filter.
    const int console = Shoot("console", {"74,240@5", "128,275@12"});
    ASSERT_TRUE(console == 0 || console == 3) << ReadText(work.Path() / "console.out");

    const Image a = ReadPng(work.Path() / "loading.png");
    const Image b = ReadPng(work.Path() / "console.png");
    ASSERT_EQ(a.width, 1280);
    ASSERT_EQ(a.height, 720);
    ASSERT_EQ(b.width, 1280);
    ASSERT_EQ(b.height, 720);
    EXPECT_GT(DistinctColours(a), 50u) << "a loading screen, not a blank frame";
    EXPECT_GT(DistinctColours(b), 50u);

    // The expanded window spans (30, 200) to (1250, 560): its entry list, filters and
    // tabs change the picture there, whatever the boot shows behind it...
    EXPECT_GT(ChangedShare(a, b, 30, 230, 1250, 560), 0.05);
    // ...while the corner both windows share is the same title bar.
    EXPECT_LT(ChangedShare(a, b, 34, 203, 100, 219), 0.02);
}

// No boot is done in its first frame: the picture is taken, and the run says that the
// boot was cut short, as a script that ends before the boot does.
TEST_F(ScreenshotTest, AScreenshotTakenBeforeTheBootIsDoneExitsThreeAsCaptured) {
    const std::string report = (work.Path() / "first.json").string();
    EXPECT_EQ(RunBootshell({"run", "--data", (work.Path() / "first").string(), "--screenshot",
                            (work.Path() / "first.png").string(), "--screenshot-frame", "1", "--report", report},
                           work.Path() / "first.out", work.Path() / "first.out"),
              3)
        << ReadText(work.Path() / "first.out");
    EXPECT_TRUE(std::filesystem::exists(work.Path() / "first.png"));
    EXPECT_NE(ReadText(report).find("\"result\": \"captured\""), std::string::npos) << ReadText(report);
}

TEST_F(ScreenshotTest, AFrameThatIsNeverDrawnIsAnErrorAndASizeMustBeWidthByHeight) {
    EXPECT_EQ(RunBootshell({"run", "--data", (work.Path() / "d").string(), "--screenshot",
                            (work.Path() / "never.png").string(), "--screenshot-frame", "100000000", "--max-frames",
                            "3"},
                           work.Path() / "never.out", work.Path() / "never.out"),
              1);
    EXPECT_NE(ReadText(work.Path() / "never.out").find("never drawn"), std::string::npos)
        << ReadText(work.Path() / "never.out");
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "never.png"));

    // Refused as the command line is read, before the example is published.
    EXPECT_EQ(RunBootshell({"run", "--data", (work.Path() / "d").string(), "--window", "--size", "wide"},
                           work.Path() / "size.out", work.Path() / "size.out"),
              105);
    EXPECT_NE(ReadText(work.Path() / "size.out").find("WxH"), std::string::npos) << ReadText(work.Path() / "size.out");
}

TEST_F(ScreenshotTest, AScreenshotOfTheLastFrameEndsTheRunOnceTheGameHasStarted) {
    const auto report = work.Path() / "shot.json";
    EXPECT_EQ(RunBootshell({"run", "--data", (work.Path() / "d").string(), "--size", "320x200", "--screenshot",
                            (work.Path() / "shot.png").string(), "--report", report.string()},
                           work.Path() / "shot.out", work.Path() / "shot.out"),
              0)
        << ReadText(work.Path() / "shot.out");
    EXPECT_EQ(ReadPng(work.Path() / "shot.png").width, 320);
    const std::string text = ReadText(report);
    EXPECT_NE(text.find("\"result\": \"started\""), std::string::npos) << "not the time limit: " << text;
}

TEST_F(ScreenshotTest, AScriptedScreenshotNeverTakenIsNamedInTheReport) {
    const auto script = work.Path() / "late.jsonl";
    const auto late = work.Path() / "late.png";
    std::ofstream(script) << "{\"frame\": 100000000, \"screenshot\": \"" << late.string() << "\"}\n";
    const auto report = work.Path() / "late.json";
    EXPECT_EQ(RunBootshell({"run", "--data", (work.Path() / "d").string(), "--size", "320x200", "--input",
                            script.string(), "--until", "started", "--report", report.string()},
                           work.Path() / "late.out", work.Path() / "late.out"),
              1);
    EXPECT_NE(ReadText(work.Path() / "late.out").find(late.string() + " (line 1)"), std::string::npos)
        << ReadText(work.Path() / "late.out");
    ASSERT_TRUE(std::filesystem::exists(report)) << ReadText(work.Path() / "late.out");
    const std::string text = ReadText(report);
    EXPECT_NE(text.find("\"missing_screenshots\""), std::string::npos) << text;
    EXPECT_NE(text.find(late.string() + " (line 1)"), std::string::npos) << text;
    EXPECT_NE(text.find("\"exit_code\": 1"), std::string::npos) << text;
}

}  // namespace
}  // namespace bs::test
