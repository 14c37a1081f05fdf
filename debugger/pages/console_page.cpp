// The console page: "Clear", the four level filters with their counts, the entry
// list and the selected entry's detail. A pass walks every entry; entries that are
// filtered out cost a level check and nothing more.
#include "debugger/debugger.h"
#include "debugger/debugger_colors.h"
#include "debugger/debugger_page.h"

namespace bs {

namespace {
const std::string& TextOrEmpty(const std::optional<std::string>& text) {
    static const std::string empty;
    return text ? *text : empty;
}
}  // namespace

void Debugger::ConsoleWindow() {
    using namespace debugger_colors;
    Gui& gui = *gui_;

    gui.BeginHorizontal();
    if (gui.Button("Clear", &biggerFontStyle)) {
        _logInformations.clear();
        _logLevels.clear();
        _infoLogCount = _warningLogCount = _errorLogCount = _fatalLogCount = 0;
        _currentLogIndex = -1;
        _fpsColor = kWhite;
    }
    gui.SetContentColor(_showInfoLog ? kWhite : kGrey);
    _showInfoLog = gui.Toggle(_showInfoLog, "Info [" + std::to_string(_infoLogCount) + "]", &togStyle);
    gui.SetContentColor(_showWarningLog ? kWhite : kGrey);
    _showWarningLog = gui.Toggle(_showWarningLog, "Warning [" + std::to_string(_warningLogCount) + "]", &togStyle);
    gui.SetContentColor(_showErrorLog ? kWhite : kGrey);
    _showErrorLog = gui.Toggle(_showErrorLog, "Error [" + std::to_string(_errorLogCount) + "]", &togStyle);
    gui.SetContentColor(_showFatalLog ? kWhite : kGrey);
    _showFatalLog = gui.Toggle(_showFatalLog, "Fatal [" + std::to_string(_fatalLogCount) + "]", &togStyle);
    gui.SetContentColor(kWhite);
    gui.EndHorizontal();

    // A lasting change to the whole skin, as the console wants its scroll bars wide
    // enough for a finger.
    GuiSkin& skin = gui.Skin();
    skin.verticalScrollbar.fixedWidth = 40;
    skin.verticalScrollbarThumb.fixedWidth = 60;
    skin.horizontalScrollbar.fixedHeight = 40;
    skin.horizontalScrollbarThumb.fixedHeight = 40;

    _scrollLogView = gui.BeginScrollView(_scrollLogView, &skin.box, GuiOptions::FixedHeight(400));
    const std::size_t count = _logInformations.size();
    for (std::size_t i = 0; i < count; ++i) {
        bool listed;
        Color levelColor;
        switch (_logLevels[i]) {
            case EntryLevel::Fatal: listed = _showFatalLog, levelColor = kRed; break;
            case EntryLevel::Error: listed = _showErrorLog, levelColor = kRed; break;
            case EntryLevel::Info: listed = _showInfoLog, levelColor = kWhite; break;
            case EntryLevel::Warning: listed = _showWarningLog, levelColor = kYellow; break;
            default: continue;
        }
        biggerFontStyle.normal.textColor = levelColor;
        if (!listed) continue;

        const LogData& entry = _logInformations[i];
        const auto index = static_cast<std::int32_t>(i);
        gui.BeginHorizontal();
        if (gui.Toggle(_currentLogIndex == index, "")) _currentLogIndex = index;
        gui.SetContentColor(levelColor);
        typeLabel_.assign("[").append(TextOrEmpty(entry.type)).append("] ");
        timeLabel_.assign("[").append(TextOrEmpty(entry.time)).append("] ");
        gui.Label(typeLabel_, &biggerFontStyle);
        gui.Label(timeLabel_, &biggerFontStyle);
        gui.Label(TextOrEmpty(entry.message), &skin.label, GuiOptions::MaxWidth(700));
        gui.FlexibleSpace();
        gui.SetContentColor(kWhite);
        gui.EndHorizontal();
    }
    gui.EndScrollView();

    _scrollCurrentLogView = gui.BeginScrollView(_scrollCurrentLogView, &skin.box, GuiOptions::FixedHeight(400));
    if (_currentLogIndex != -1 && static_cast<std::size_t>(_currentLogIndex) < _logInformations.size()) {
        const LogData& selected = _logInformations[static_cast<std::size_t>(_currentLogIndex)];
        biggerFontStyle.normal.textColor = kWhite;
        gui.Label(TextOrEmpty(selected.message) + "\r\n\r\n" + TextOrEmpty(selected.stackTrace), &biggerFontStyle);
    }
    gui.EndScrollView();
}

// The page itself: the entries, counts and filters are the debugger's, which its log
// handler fills and its frame-rate button's colour follows.
class ConsolePage : public DebuggerPage {
public:
    void OnPageGUI(DebuggerPageContext& page) override { page.debugger.ConsoleWindow(); }
};

std::unique_ptr<DebuggerPage> MakeConsolePage() { return std::make_unique<ConsolePage>(); }

}  // namespace bs
