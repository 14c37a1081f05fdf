// The quality page: the current level with its marker, one step down or up.
#include "debugger/debugger_page.h"
#include "platform/device.h"
#include "platform/services.h"

namespace bs {

namespace {

// Shows the current quality level with a mark at either end of the range, and two buttons that
// step it down or up. Without a QualitySettings service the box stays empty and clicks do nothing.
// The level is read before the buttons are handled, so a step shows on the next pass.
class QualityPage : public DebuggerPage {
public:
    void OnPageGUI(DebuggerPageContext& page) override {
        Gui& gui = page.gui;
        gui.BeginHorizontal();
        gui.Label("Quality Information", &page.labelStyle);
        gui.EndHorizontal();

        QualitySettings* quality = TryService<QualitySettings>();
        gui.BeginVertical(&gui.Skin().box);
        if (quality) {
            const std::vector<std::string> names = quality->Names();
            const int level = quality->QualityLevel();
            std::string text = "图形质量：";
            // An index outside the list leaves the name out.
            if (level >= 0 && static_cast<std::size_t>(level) < names.size())
                text += names[static_cast<std::size_t>(level)];
            // With three levels, 0 is marked lowest, 2 highest (2 + 1 == 3) and 1 not at all. A
            // single level is marked lowest, as that test comes first.
            if (level == 0)
                text += " [最低]";
            else if (static_cast<std::size_t>(level) + 1 == names.size())
                text += " [最高]";
            gui.Label(text, &page.labelStyle);
        }
        gui.EndVertical();

        gui.BeginHorizontal();
        if (gui.Button("降低一级图形质量", &page.btnStyle) && quality) quality->DecreaseLevel();
        gui.EndHorizontal();
        gui.BeginHorizontal();
        if (gui.Button("提升一级图形质量", &page.btnStyle) && quality) quality->IncreaseLevel();
        gui.EndHorizontal();
    }
};

}  // namespace

std::unique_ptr<DebuggerPage> MakeQualityPage() { return std::make_unique<QualityPage>(); }

}  // namespace bs
