#pragma once
// The window's program tests: `bootshell run` through SDL's offscreen driver, with a
// script of input, and what it drew read back from its screenshots and widget lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/player/window/screen_image.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {

// The run ends with the script; the boot is done by then or still going (exit 0 or 3).
inline bool RanThrough(int exit) { return exit == 0 || exit == 3; }

struct ScreenRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// One widget of a frame, as a script's "widgets" event lists it.
struct ListedWidget {
    std::string label, kind;
    ScreenRect rect, visible;
    float needsWidth = 0, needsHeight = 0;
    bool scrolled = false;
};

inline std::vector<ListedWidget> ReadWidgets(const std::filesystem::path& path) {
    std::vector<ListedWidget> widgets;
    const std::string text = ReadText(path);
    if (text.empty()) return widgets;
    auto rect = [](const nlohmann::json& r) {
        return ScreenRect{r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
    };
    for (const auto& w : nlohmann::json::parse(text))
        widgets.push_back({w["label"], w["kind"], rect(w["rect"]), rect(w["visible"]), w["needs"][0].get<float>(),
                           w["needs"][1].get<float>(), w["scrolled"].get<bool>()});
    return widgets;
}

// The first widget whose label starts with `prefix`, or nullptr.
inline const ListedWidget* FindWidget(const std::vector<ListedWidget>& widgets, const std::string& prefix) {
    for (const ListedWidget& w : widgets)
        if (w.label.rfind(prefix, 0) == 0) return &w;
    return nullptr;
}
// A widget found in a list that is about to go would dangle.
const ListedWidget* FindWidget(std::vector<ListedWidget>&& widgets, const std::string& prefix) = delete;

class WindowRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No display: the window must come up through the offscreen driver.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // The scripts name their screenshots and lists relative to the working folder.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(work.Path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    void Write(const std::string& name, const std::string& text) {
        const auto path = work.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::string Output(const std::string& name) { return ReadText(work.Path() / (name + ".out")); }
    std::string Log(const std::string& name) { return ReadText(work.Path() / (name + ".log")); }

    // The bundled example at `size`, driven by the script.
    int PlayExample(const std::string& script, const std::string& name, const std::string& size = "1280x720") {
        return RunBootshell({"run", "--data", (work.Path() / (name + "-data")).string(), "--size", size, "--input",
                             (work.Path() / script).string(), "--timeout", kRunTimeoutSeconds},
                            work.Path() / (name + ".out"), work.Path() / (name + ".out"));
    }

    // A game of the test's own: `lua` is its MainCode.lua (a class Game on the root of
    // the base bundle's Game.prefab, whose children are `children`), published to a
    // folder and booted from it at `size`, driven by the script. The log is name.log.
    int PlayGame(const std::string& lua, const std::string& children, const std::string& script,
                 const std::string& name, const std::string& size = "1280x720") {
        const auto source = work.Path() / (name + "-game");
        Write(name + "-game/code/MainCode.lua", lua);
        Write(name + "-game/bundles/base/Game.prefab",
              R"({"name": "Game", "components": [{"kind": "ScriptComponent", "fields": {"assembly": "MainCode.dll", )"
              R"("className": "Game"}}], "children": [)" + children + "]}");
        Write(name + "-game/publish.json",
              R"({"appVersion": "1.0.0", "version": "1.0.1", "hotfixDlls": [{"name": "MainCode.dll", )"
              R"("source": "code/MainCode.lua"}], "baseBundle": "bundles/base"})");
        const auto site = work.Path() / (name + "-site");
        const auto package = work.Path() / (name + "-package");
        const std::string cdn = "file://" + site.string() + "/";
        const int published = RunBootshell(PublishArguments(source, site, package, cdn),
                                           work.Path() / (name + "-publish.out"), work.Path() / (name + "-publish.out"));
        if (published != 0) {
            ADD_FAILURE() << ReadText(work.Path() / (name + "-publish.out"));
            return -1;
        }
        BootArguments boot;
        boot.cdn = cdn;
        boot.package = package.string();
        boot.data = (work.Path() / (name + "-data")).string();
        boot.log = (work.Path() / (name + ".log")).string();
        std::vector<std::string> args = RunArguments(boot);
        // Paced, as a player sees it: the scripts' frames are then about 1/60 s apart.
        args.erase(std::find(args.begin(), args.end(), "--fps"), std::find(args.begin(), args.end(), "--fps") + 2);
        args.insert(args.end(), {"--fps", "60", "--size", size, "--input", (work.Path() / script).string()});
        return RunBootshell(args, work.Path() / (name + ".out"), work.Path() / (name + ".out"));
    }

    TempDir work;
    std::filesystem::path previous;
};

}  // namespace bs::test
