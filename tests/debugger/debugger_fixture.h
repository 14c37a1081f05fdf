#pragma once
// The debugger on a test engine, drawn by the recording GUI on a 1920 x 1080 display,
// with a clock the test moves and fake memory and quality figures:
//
//   Debugger& debugger = Open();       // CreateInstance, then the frame that starts it
//   gui->Click("FPS:0");
//   Frame();                            // one engine frame, then one GUI pass
//   EXPECT_EQ(Window().rect.width, 1860);
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "backends/recording_gui/recording_gui.h"
#include "boot/shell.h"
#include "debugger/debugger.h"
#include "platform/device.h"
#include "platform/services.h"
#include "platform/time.h"
#include "tests/support/engine/engine_fixture.h"
#include "tests/support/engine/manual_clock.h"

namespace bs::test {

class FakeDisplay : public Display {
public:
    int Width() override { return width; }
    int Height() override { return height; }
    float Dpi() override { return dpi; }
    Resolution CurrentResolution() override { return {width, height, 60}; }
    bool FullScreen() override { return fullScreen; }
    void SetResolution(int w, int h, bool full) override {
        width = w, height = h, fullScreen = full;
        ++resolutionsSet;
    }
    int width = 1920, height = 1080;
    float dpi = 96;
    bool fullScreen = false;
    int resolutionsSet = 0;
};

class FakeMemory : public MemoryProfiler {
public:
    std::int64_t TotalReservedMemory() override { return reserved; }
    std::int64_t TotalAllocatedMemory() override { return allocated; }
    std::int64_t TotalUnusedReservedMemory() override { return reserved - allocated; }
    std::int64_t ManagedHeapSize() override { return heap; }
    std::int64_t ManagedUsedSize() override { return heapUsed; }
    void UnloadUnusedAssets() override { ++unloads; }
    void CollectGarbage() override { ++collections; }
    std::int64_t reserved = 0, allocated = 0, heap = 0, heapUsed = 0;
    int unloads = 0, collections = 0;
};

class FakeQuality : public QualitySettings {
public:
    std::vector<std::string> Names() override { return names; }
    int QualityLevel() override { return level; }
    void DecreaseLevel() override { level = std::max(0, level - 1); }
    void IncreaseLevel() override { level = std::min(static_cast<int>(names.size()) - 1, level + 1); }
    std::vector<std::string> names{"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    int level = 0;
};

class DebuggerFixture : public EngineFixture {
protected:
    DebuggerFixture() {
        RegisterShell();
        ResetShellStatics();
        ProvideService<Gui>(gui);
        ProvideService<Display>(display);
        ProvideService<MemoryProfiler>(memory);
        ProvideService<QualitySettings>(quality);
        ProvideService<RealtimeClock>(clock);
        gui->SetScreenSize(1920, 1080);
    }
    ~DebuggerFixture() override { ResetShellStatics(); }

    // A fresh debugger after the frame that starts it (no GUI pass yet).
    Debugger& Open() {
        Debugger& debugger = Debugger::CreateInstance();
        engine->Step();
        return debugger;
    }
    // One engine frame, then one drawing pass.
    void Frame() {
        engine->Step();
        gui->Pass();
    }
    // Opens the debugger and expands it to the console page.
    Debugger& OpenExpanded() {
        Debugger& debugger = Open();
        gui->Pass();
        gui->Click("FPS:0");
        Frame();
        Frame();
        return debugger;
    }

    const RecordedWidget& Window() const {
        const RecordedWidget* window = gui->Find(WidgetKind::Window, "DEBUGGER");
        if (!window) throw std::runtime_error("no DEBUGGER window in the last pass");
        return *window;
    }
    // The frame-rate button, whatever it reads.
    const RecordedWidget* FpsButton() const {
        for (auto* button : gui->All(WidgetKind::Button))
            if (button->text.rfind("FPS:", 0) == 0) return button;
        return nullptr;
    }

    std::shared_ptr<RecordingGui> gui = std::make_shared<RecordingGui>();
    std::shared_ptr<FakeDisplay> display = std::make_shared<FakeDisplay>();
    std::shared_ptr<FakeMemory> memory = std::make_shared<FakeMemory>();
    std::shared_ptr<FakeQuality> quality = std::make_shared<FakeQuality>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

}  // namespace bs::test
