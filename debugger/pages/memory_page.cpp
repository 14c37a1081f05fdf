// The memory page: the engine's and the script heap's figures, and two clean-ups.
#include "debugger/debugger_page.h"
#include "debugger/pages/figures.h"
#include "platform/device.h"
#include "platform/services.h"

namespace bs {

namespace {

// Shows memory figures read from the MemoryProfiler service on each pass, and two buttons that ask
// it to unload unused assets or collect garbage. Without the service the heading, an empty box and
// both buttons are still drawn.
class MemoryPage : public DebuggerPage {
public:
    void OnPageGUI(DebuggerPageContext& page) override {
        using debugger_figures::Megabytes;
        Gui& gui = page.gui;
        gui.BeginHorizontal();
        gui.Label("内存信息", &page.biggerFontStyle);
        gui.EndHorizontal();

        // A device kind that was not provided (a headless run) leaves its figures out.
        MemoryProfiler* profiler = TryService<MemoryProfiler>();
        gui.BeginVertical(&gui.Skin().box);
        if (profiler) {
            // Each figure is truncated on its own, so rows need not add up: 1,900,000 bytes used
            // and 1,900,000 free read 1MB each beside a total of 3MB.
            gui.Label("总内存：" + Megabytes(profiler->TotalReservedMemory()), &page.biggerFontStyle);
            gui.Label("已占用内存：" + Megabytes(profiler->TotalAllocatedMemory()), &page.biggerFontStyle);
            gui.Label("空闲中内存：" + Megabytes(profiler->TotalUnusedReservedMemory()), &page.biggerFontStyle);
            gui.Label("总Mivo堆内存：" + Megabytes(profiler->ManagedHeapSize()), &page.biggerFontStyle);
            gui.Label("已占用Mivo堆内存：" + Megabytes(profiler->ManagedUsedSize()), &page.biggerFontStyle);
        }
        gui.EndVertical();

        gui.BeginHorizontal();
        // The button comes first in the condition so that it is drawn even without a profiler; the
        // click then does nothing.
        if (gui.Button("卸载未使用的资源") && profiler) profiler->UnloadUnusedAssets();
        gui.EndHorizontal();
        gui.BeginHorizontal();
        if (gui.Button("使用GC垃圾回收") && profiler) profiler->CollectGarbage();
        gui.EndHorizontal();
    }
};

}  // namespace

std::unique_ptr<DebuggerPage> MakeMemoryPage() { return std::make_unique<MemoryPage>(); }

}  // namespace bs
