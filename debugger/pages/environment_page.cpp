// The environment page: the product, its version, the engine, the company; and quit.
#include "debugger/debugger_page.h"
#include "platform/application.h"

namespace bs {

namespace {

// Draws the product name and version, the engine and the company in a box, reading them from
// Application on each pass, with a quit button below.
class EnvironmentPage : public DebuggerPage {
public:
    void OnPageGUI(DebuggerPageContext& page) override {
        Gui& gui = page.gui;
        gui.BeginHorizontal();
        gui.Label("Environment Information", &page.labelStyle);
        gui.EndHorizontal();

        gui.BeginVertical(&gui.Skin().box);
        gui.Label("项目名称：" + Application::ProductName(), &page.labelStyle);
        gui.Label("项目版本：" + Application::Version(), &page.labelStyle);
        gui.Label(Application::EngineName() + "版本：" + Application::EngineVersion(), &page.labelStyle);
        gui.Label("公司名称：" + Application::CompanyName(), &page.labelStyle);
        gui.EndVertical();

        gui.BeginHorizontal();
        // Quit is called in the middle of the pass, so the group is still closed after it returns
        // and the begin and end calls stay paired.
        if (gui.Button("退出程序", &page.btnStyle)) Application::Quit();
        gui.EndHorizontal();
    }
};

}  // namespace

std::unique_ptr<DebuggerPage> MakeEnvironmentPage() { return std::make_unique<EnvironmentPage>(); }

}  // namespace bs
