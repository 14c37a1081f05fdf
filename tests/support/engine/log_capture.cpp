/*
 * Subscribes to the log for its lifetime and keeps messages in arrival order for the queries to
 * scan.
 */
#include "tests/support/engine/log_capture.h"

namespace bs::test {

LogCapture::LogCapture() {
    // The callback holds this object's address, so it must be unsubscribed before the entries are
    // destroyed.
    id_ = Log::Subscribe([this](const std::string& message, const std::string&, LogType type) {
        entries_.push_back({type, message});
    });
}

LogCapture::~LogCapture() { Log::Unsubscribe(id_); }

std::vector<std::string> LogCapture::Messages() const {
    std::vector<std::string> out;
    for (auto& e : entries_) out.push_back(e.message);
    return out;
}

std::vector<std::string> LogCapture::Errors() const {
    std::vector<std::string> out;
    for (auto& e : entries_)
        if (e.type == LogType::Error || e.type == LogType::Exception) out.push_back(e.message);
    return out;
}

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

int LogCapture::Count(const std::string& text) const {
    int n = 0;
    for (auto& e : entries_)
        if (e.message.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace bs::test
