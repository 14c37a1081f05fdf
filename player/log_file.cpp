/*
 * Subscribes to the engine log for as long as the object lives and writes each message, with its
 * time, to the file, to stderr or to both.
 */
#include "player/log_file.h"

#include <cstdio>

#include "platform/error.h"
#include "platform/log.h"

namespace bs::player {

LogFile::LogFile(const std::string& path, bool echoToStderr) : echo_(echoToStderr) {
    if (!path.empty()) {
        out_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
        // Thrown before subscribing, so there is no subscription to undo.
        if (!out_) throw Error("cannot open the log file " + path);
    }
    if (path.empty() && !echo_) return;
    // The callback holds this, so the object must stay in place until the destructor unsubscribes.
    subscription_ = Log::Subscribe([this](const std::string& message, const std::string& trace, LogType type) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
        const std::string line = std::to_string(ms.count()) + "\t" +
                                 FormatLogLine(type, trace.empty() ? message : message + "\n" + trace) + "\n";
        // Flushed per line: a run that is killed still leaves everything it logged.
        if (out_.is_open()) out_ << line << std::flush;
        if (echo_) std::fputs(line.c_str(), stderr);
    });
}

LogFile::~LogFile() {
    // Still -1 when neither output was wanted.
    if (subscription_ >= 0) Log::Unsubscribe(subscription_);
}

}  // namespace bs::player
