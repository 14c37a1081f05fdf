// One drawing pass of the debugger's console after 100,000 log entries, drawn into a
// GUI that does nothing: what the console itself costs per pass. Nine in ten entries
// are info, one in eleven a warning, the rest errors, as in a chatty game. The console
// keeps only the newest 5,000 to 6,250 of them, so the pass costs the same however
// much was logged before.
//
//   ConsolePass/InfoHidden   the default filters: info counted, not listed
//   ConsolePass/AllShown     every entry listed
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "backends/recording_gui/null_gui.h"
#include "boot/shell.h"
#include "debugger/debugger.h"
#include "engine/engine.h"
#include "platform/log.h"
#include "platform/services.h"

namespace bs {
namespace {

constexpr int kEntries = 100'000;

// Clicks the widget with that label once, the way a user would.
class ClickingGui : public NullGui {
public:
    std::string clickOnce;
    bool Button(std::string_view text, const GuiStyle*, GuiOptions) override { return Take(text); }
    bool Toggle(bool value, std::string_view text, const GuiStyle*, GuiOptions) override {
        return Take(text) ? !value : value;
    }

private:
    bool Take(std::string_view text) {
        if (clickOnce.empty() || text != clickOnce) return false;
        clickOnce.clear();
        return true;
    }
};

void ConsolePass(benchmark::State& state, bool showInfo) {
    Engine engine;
    RegisterShell();
    ResetShellStatics();
    auto gui = std::make_shared<ClickingGui>();
    ProvideService<Gui>(gui);
    Debugger::CreateInstance();
    engine.Step();
    for (int i = 0; i < kEntries; ++i) {
        const LogType level = i % 10 != 9 ? LogType::Log : i % 100 != 99 ? LogType::Warning : LogType::Error;
        Log::Write(level, "entry " + std::to_string(i) + ": the loader fetched a file from the content server",
                   "LoadDll.Fetch\nLoadDll.Next");
    }
    gui->clickOnce = "FPS:0";
    gui->Pass();
    if (showInfo) {
        gui->clickOnce = "Info [" + std::to_string(kEntries * 9 / 10) + "]";
        gui->Pass();
    }
    for (auto _ : state) gui->Pass();
    state.counters["ns_per_logged_entry"] =
        benchmark::Counter(static_cast<double>(kEntries), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
    ResetShellStatics();
}

BENCHMARK_CAPTURE(ConsolePass, InfoHidden, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConsolePass, AllShown, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bs
