#pragma once
// Records every log message while alive, so tests can assert on what was written.
#include <string>
#include <vector>

#include "platform/log.h"

namespace bs::test {

struct LogEntry {
    LogType type;
    std::string message;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEntry>& Entries() const { return entries_; }
    std::vector<std::string> Messages() const;
    std::vector<std::string> Errors() const;
    // True when some message contains the text.
    bool Contains(const std::string& text) const;
    int Count(const std::string& text) const;
    void Clear() { entries_.clear(); }

private:
    int id_;
    std::vector<LogEntry> entries_;
};

}  // namespace bs::test
