// Log capture: every message of the engine log becomes one console entry.
#include <ctime>

#include "debugger/debugger.h"
#include "debugger/debugger_colors.h"
#include "platform/time.h"

namespace bs {

namespace {

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

void Debugger::LogHandler(const std::string& condition, const std::string& stackTrace, LogType level) {
    std::optional<std::string> type;
    EntryLevel entryLevel = EntryLevel::Unknown;
    switch (static_cast<int>(level)) {
        case 0:  // error
        case 4:  // exception
            type = "Error";
            entryLevel = EntryLevel::Error;
            ++_errorLogCount;
            break;
        case 1:  // assert
            type = "Fatal";
            entryLevel = EntryLevel::Fatal;
            ++_fatalLogCount;
            break;
        case 2:
            type = "Warning";
            entryLevel = EntryLevel::Warning;
            ++_warningLogCount;
            break;
        case 3:
            type = "Info";
            entryLevel = EntryLevel::Info;
            ++_infoLogCount;
            break;
        default:
            break;
    }
    _logInformations.emplace_back(LocalTimeText(), std::move(type), condition, stackTrace);
    _logLevels.push_back(entryLevel);
    // The console keeps the newest entries only: a game (or a host) that logs without
    // end would otherwise grow memory, and the frame that moves the list, without end.
    // Trimmed in batches, so each entry costs the same; the counts go on counting all.
    if (_logInformations.size() > kMaxLogEntries + kMaxLogEntries / 4) {
        const std::size_t drop = _logInformations.size() - kMaxLogEntries;
        _logInformations.erase(_logInformations.begin(), _logInformations.begin() + static_cast<std::ptrdiff_t>(drop));
        _logLevels.erase(_logLevels.begin(), _logLevels.begin() + static_cast<std::ptrdiff_t>(drop));
        if (_currentLogIndex >= 0)
            _currentLogIndex = _currentLogIndex >= static_cast<std::int32_t>(drop)
                                   ? _currentLogIndex - static_cast<std::int32_t>(drop)
                                   : -1;
    }
    if (_warningLogCount > 0) _fpsColor = debugger_colors::kYellow;
    if (_errorLogCount > 0) _fpsColor = debugger_colors::kRed;
}

void Debugger::FrameRateMeter() {
    ++_frameNumber;
    const float elapsed = static_cast<float>(Time::RealtimeSinceStartup()) - _lastShowFPSTime;
    if (elapsed >= 1.0f) {
        _fps = static_cast<std::int32_t>(static_cast<float>(_frameNumber) / elapsed);
        _frameNumber = 0;
        _lastShowFPSTime = static_cast<float>(Time::RealtimeSinceStartup());
    }
}

}  // namespace bs
