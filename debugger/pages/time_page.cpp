// The time page draws nothing below the tab bar.
#include "debugger/debugger_page.h"

namespace bs {

namespace {

class TimePage : public DebuggerPage {
public:
    void OnPageGUI(DebuggerPageContext&) override {}
};

}  // namespace

std::unique_ptr<DebuggerPage> MakeTimePage() { return std::make_unique<TimePage>(); }

}  // namespace bs
