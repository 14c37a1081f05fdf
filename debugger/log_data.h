#pragma once
// The records of the debugger's log console.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bs {

// One captured log message. Absent texts are those of an entry made with a loop
// count, and the type of a message whose level the console does not know.
struct LogData {
    std::optional<std::string> time;        // "HH:mm:ss", local wall-clock time of capture
    std::optional<std::string> type;        // "Info", "Warning", "Error", "Fatal" or absent
    std::optional<std::string> message;
    std::optional<std::string> stackTrace;
    std::int32_t loopCount = 0;             // 0 when captured; nothing shows it

    LogData() = default;
    LogData(std::optional<std::string> time_, std::optional<std::string> type_, std::string message_,
            std::string stackTrace_)
        : time(std::move(time_)), type(std::move(type_)), message(std::move(message_)),
          stackTrace(std::move(stackTrace_)) {}
    // Every text absent.
    explicit LogData(std::int32_t loopCount_) : loopCount(loopCount_) {}
};

struct LogDataGroup {
    std::vector<LogData> logs;
};

// A public record of the debugger package; the console keeps LogData instead.
class DebuggerConsoleLog {
public:
    std::string Name;
    std::string Time;
    std::string Type;
    std::string Message;
    std::string StackTrace;
    void Reset() {}
};

}  // namespace bs
