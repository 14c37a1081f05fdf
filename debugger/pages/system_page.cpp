// The system page: what a team asks first of a device in a bug report.
#include "debugger/debugger_page.h"
#include "debugger/pages/figures.h"
#include "platform/device.h"
#include "platform/services.h"

namespace bs {

namespace {

// Draws the system page: a heading, then a scrolling box of facts taken afresh from the SystemInfo
// service. A fact that is empty or zero gets no line, so a device with 8 processors and no name
// shows the count and skips the name; without the service the box is empty. The scroll position
// goes back into the page context, which carries it to the next draw.
class SystemPage : public DebuggerPage {
public:
    void OnPageGUI(DebuggerPageContext& page) override {
        Gui& gui = page.gui;
        gui.BeginHorizontal();
        gui.Label("System Information", &page.labelStyle);
        gui.EndHorizontal();
        page.sharedScroll = gui.BeginScrollView(page.sharedScroll, &gui.Skin().box);
        if (SystemInfo* info = TryService<SystemInfo>()) {
            const SystemFacts facts = info->Facts();
            if (!facts.operatingSystem.empty()) gui.Label("操作系统：" + facts.operatingSystem, &page.labelStyle);
            if (!facts.deviceName.empty()) gui.Label("设备名称：" + facts.deviceName, &page.labelStyle);
            if (facts.processorCount > 0)
                gui.Label("处理器数量：" + std::to_string(facts.processorCount), &page.labelStyle);
            if (facts.memoryBytes > 0)
                gui.Label("系统内存：" + debugger_figures::Megabytes(facts.memoryBytes), &page.labelStyle);
        }
        gui.EndScrollView();
    }
};

}  // namespace

std::unique_ptr<DebuggerPage> MakeSystemPage() { return std::make_unique<SystemPage>(); }

}  // namespace bs
