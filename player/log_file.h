#pragma once
// Every engine log message as one line, written as it comes: milliseconds since the
// run began, a tab, then FormatLogLine (level word, tab, message). A stack trace (a
// script's traceback) follows its message after an escaped line feed, so each message
// stays one line. To a file with --log, and to standard error with --verbose.
#include <chrono>
#include <fstream>
#include <string>

namespace bs::player {

class LogFile {
public:
    // An empty path writes no file. Raises bs::Error when the file cannot be opened.
    LogFile(const std::string& path, bool echoToStderr);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

private:
    std::ofstream out_;
    bool echo_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int subscription_ = -1;
};

}  // namespace bs::player
