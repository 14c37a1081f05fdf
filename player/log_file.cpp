#include "player/log_file.h"

#include "platform/error.h"
#include "platform/log.h"

namespace bs::player {

LogFile::LogFile(const std::string& path) {
    if (path.empty()) return;
    out_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out_) throw Error("cannot open the log file " + path);
    subscription_ = Log::Subscribe([this](const std::string& message, const std::string&, LogType type) {
        // Flushed per line: a run that is killed still leaves everything it logged.
        out_ << FormatLogLine(type, message) << '\n' << std::flush;
    });
}

LogFile::~LogFile() {
    if (subscription_ >= 0) Log::Unsubscribe(subscription_);
}

}  // namespace bs::player
