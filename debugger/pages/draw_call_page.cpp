// The draw-call page: what a device cannot show.
#include "debugger/debugger_page.h"

namespace bs {

namespace {

// Shows a heading and a fixed notice that draw-call figures cannot be displayed on a real device.
class DrawCallPage : public DebuggerPage {
public:
    void OnPageGUI(DebuggerPageContext& page) override {
        Gui& gui = page.gui;
        gui.BeginHorizontal();
        gui.Label("DrawCall信息", &page.biggerFontStyle);
        gui.EndHorizontal();
        // BeginScrollView returns the new position, which must be stored for the next pass or
        // scrolling would be lost.
        page.sharedScroll = gui.BeginScrollView(page.sharedScroll, &gui.Skin().box);
        gui.Label("真机无法显示DrawCall信息");
        gui.EndScrollView();
    }
};

}  // namespace

std::unique_ptr<DebuggerPage> MakeDrawCallPage() { return std::make_unique<DrawCallPage>(); }

}  // namespace bs
