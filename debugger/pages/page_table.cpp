// The debugger's pages in tab order: one line each, with the declaration of the
// function in the page's own file that makes it.
#include "debugger/debugger_page.h"

namespace bs {

std::unique_ptr<DebuggerPage> MakeConsolePage();
std::unique_ptr<DebuggerPage> MakeMemoryPage();
std::unique_ptr<DebuggerPage> MakeScenePage();
std::unique_ptr<DebuggerPage> MakeDrawCallPage();
std::unique_ptr<DebuggerPage> MakeSystemPage();
std::unique_ptr<DebuggerPage> MakeScreenPage();
std::unique_ptr<DebuggerPage> MakeQualityPage();
std::unique_ptr<DebuggerPage> MakeTimePage();
std::unique_ptr<DebuggerPage> MakeEnvironmentPage();

const std::vector<DebuggerPageBinding>& DebuggerPageTable() {
    static const std::vector<DebuggerPageBinding> pages{
        {"日志", MakeConsolePage},
        {"内存", MakeMemoryPage},
        {"场景", MakeScenePage},
        {"DrawCall", MakeDrawCallPage},
        {"System", MakeSystemPage},
        {"Screen", MakeScreenPage},
        {"Quality", MakeQualityPage},
        {"Time", MakeTimePage},
        {"Environment", MakeEnvironmentPage},
    };
    return pages;
}

}  // namespace bs
