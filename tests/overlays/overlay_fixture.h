#pragma once
// The overlays on a test engine: 1/60 s frames unless a test says otherwise, a clock
// the test moves, and the recording GUI on a display of a size the test picks.
//
//   GameObject& meter = Build(R"({"name": "Meter", "components": [{"kind": "FPSShow", ...}]})");
//   Frame();                                  // one engine frame, then one GUI pass
#include <memory>
#include <string>
#include <string_view>

#include "backends/recording_gui/recording_gui.h"
#include "boot/shell.h"
#include "platform/device.h"
#include "platform/game_object.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/template.h"
#include "tests/support/engine/engine_fixture.h"
#include "tests/support/engine/manual_clock.h"

namespace bs::test {

class ScreenOfSize : public Display {
public:
    int Width() override { return width; }
    int Height() override { return height; }
    float Dpi() override { return 96; }
    Resolution CurrentResolution() override { return {width, height, 60}; }
    bool FullScreen() override { return false; }
    void SetResolution(int w, int h, bool) override { width = w, height = h; }
    int width = 1200, height = 800;
};

class OverlayFixture : public EngineFixture {
protected:
    OverlayFixture() {
        RegisterShell();
        ResetShellStatics();
        ProvideService<Gui>(gui);
        ProvideService<Display>(screen);
        ProvideService<RealtimeClock>(clock);
    }
    ~OverlayFixture() override { ResetShellStatics(); }

    // An object made from a template text, notified (created, enabled) before it returns.
    GameObject& Build(std::string_view templateText) {
        return Instantiate(*Template::Parse(templateText, "overlay test"));
    }
    void Frame() {
        engine->Step();
        gui->Pass();
    }

    std::shared_ptr<RecordingGui> gui = std::make_shared<RecordingGui>();
    std::shared_ptr<ScreenOfSize> screen = std::make_shared<ScreenOfSize>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

}  // namespace bs::test
