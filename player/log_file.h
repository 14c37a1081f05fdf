#pragma once
// Every engine log message as one line of a file (FormatLogLine), written as it comes.
#include <fstream>
#include <string>

namespace bs::player {

class LogFile {
public:
    // An empty path writes nothing. Raises bs::Error when the file cannot be opened.
    explicit LogFile(const std::string& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

private:
    std::ofstream out_;
    int subscription_ = -1;
};

}  // namespace bs::player
