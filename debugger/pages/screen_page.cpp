// The screen page: dots per inch, the resolution, and the full-screen switch.
#include "debugger/debugger_page.h"
#include "debugger/pages/figures.h"
#include "platform/device.h"
#include "platform/services.h"

namespace bs {

namespace {

// Draws the screen page: a heading, a boxed pair of figures read from the Display service, and a
// full-screen button. Display is looked up afresh on each draw; without one the box stays empty
// and a press does nothing. The button comes first in its condition so that it is drawn either
// way. A press passes the current width and height back and flips only the full-screen flag.
class ScreenPage : public DebuggerPage {
public:
    void OnPageGUI(DebuggerPageContext& page) override {
        Gui& gui = page.gui;
        gui.BeginHorizontal();
        gui.Label("Screen Information", &page.labelStyle);
        gui.EndHorizontal();

        Display* display = TryService<Display>();
        gui.BeginVertical(&gui.Skin().box);
        if (display) {
            gui.Label("DPI：" + debugger_figures::FloatText(display->Dpi()), &page.labelStyle);
            gui.Label("分辨率：" + ResolutionText(display->CurrentResolution()), &page.labelStyle);
        }
        gui.EndVertical();

        gui.BeginHorizontal();
        if (gui.Button("全屏", &page.btnStyle) && display) {
            const Resolution current = display->CurrentResolution();
            display->SetResolution(current.width, current.height, !display->FullScreen());
        }
        gui.EndHorizontal();
    }
};

}  // namespace

std::unique_ptr<DebuggerPage> MakeScreenPage() { return std::make_unique<ScreenPage>(); }

}  // namespace bs
