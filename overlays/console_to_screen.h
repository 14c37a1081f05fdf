#pragma once
// A minimal on-screen log: while enabled it collects every message of the engine log
// (levels and stack traces ignored), keeps the latest 50 display lines and draws them
// as one label in the top-left part of a virtual 1200 x 800 canvas stretched to the
// screen. Lines collected before a disable are drawn again after re-enabling.
//
// Drawing goes through the GUI service (platform/gui.h); without one the lines are
// still collected.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/gui.h"
#include "platform/log.h"
#include "platform/template.h"

namespace bs {

class ConsoleToScreen : public Component {
public:
    static constexpr std::size_t maxLines = 50;
    // In 16-bit units of the text (console_lines.h).
    static constexpr std::size_t maxLineLength = 120;

    // The requested font size; the label is never drawn smaller than 10.
    std::int32_t fontSize = 15;

    void Fields(FieldVisitor& v) override { v.Field("fontSize", fontSize); }

    // The engine log's handler: only the message is used.
    void Log(const std::string& message, const std::string& stackTrace, LogType type);

protected:
    void OnEnabled() override;
    void OnDisabled() override;

private:
    void OnGui();

    std::string _logStr;
    // Oldest first.
    std::vector<std::string> _lines;

    int logSubscription_ = 0;  // 0: the handler is not registered
    Gui* gui_ = nullptr;
    int guiPass_ = 0;
};

}  // namespace bs
