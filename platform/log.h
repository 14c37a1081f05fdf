// Link-time: defined once, in engine/log.cpp.
#pragma once
// The engine log: info, warning and error writes, and a message event that listeners
// subscribe to (the debugger console, the on-screen console, the player's sinks).
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bs {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

std::string_view LogTypeWord(LogType type);  // "error", "assert", "warning", "info", "exception"

// Lines said on another thread, kept to be written on the main thread, where the log's
// listeners run.
using LogLines = std::vector<std::pair<LogType, std::string>>;

class Log {
public:
    using Listener = std::function<void(const std::string& message, const std::string& stackTrace, LogType type)>;

    static void Info(std::string_view message);
    static void Warning(std::string_view message);
    static void Error(std::string_view message);
    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

    // Listeners run on the thread that wrote, in subscription order.
    static int Subscribe(Listener listener);
    static void Unsubscribe(int id);
};

// One line of a log file: the level word, a tab, then the message with backslash,
// line feed and carriage return written as \\, \n and \r.
std::string FormatLogLine(LogType type, std::string_view message);

}  // namespace bs
