/*
 * Passes log messages to subscribed listeners and formats a message as a single line of text.
 * Threads share one listener list behind a mutex; Write calls the listeners in the order they
 * subscribed, on the thread that logged. With no listener, a message goes nowhere.
 */
#include "platform/log.h"

#include <mutex>
#include <vector>

namespace bs {

namespace {
struct Listeners {
    std::mutex mutex;
    std::vector<std::pair<int, Log::Listener>> list;
    int nextId = 1;
};
// Built on first use, so code that logs during static initialisation finds the list ready.
Listeners& TheListeners() {
    static Listeners listeners;
    return listeners;
}
}  // namespace

std::string_view LogTypeWord(LogType type) {
    switch (type) {
        case LogType::Error: return "error";
        case LogType::Assert: return "assert";
        case LogType::Warning: return "warning";
        case LogType::Log: return "info";
        case LogType::Exception: return "exception";
    }
    return "info";
}

void Log::Info(std::string_view message) { Write(LogType::Log, message); }
void Log::Warning(std::string_view message) { Write(LogType::Warning, message); }
void Log::Error(std::string_view message) { Write(LogType::Error, message); }

// Since it works on a copy, a listener unsubscribed during the call can still receive this
// message.
void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    auto& l = TheListeners();
    // Copy under the lock, call outside it: a listener may log or unsubscribe.
    std::vector<std::pair<int, Listener>> snapshot;
    {
        std::lock_guard lock(l.mutex);
        snapshot = l.list;
    }
    const std::string text(message), trace(stackTrace);
    for (auto& [id, listener] : snapshot) listener(text, trace, type);
}

int Log::Subscribe(Listener listener) {
    auto& l = TheListeners();
    std::lock_guard lock(l.mutex);
    l.list.emplace_back(l.nextId, std::move(listener));
    return l.nextId++;
}

void Log::Unsubscribe(int id) {
    auto& l = TheListeners();
    std::lock_guard lock(l.mutex);
    std::erase_if(l.list, [&](auto& entry) { return entry.first == id; });
}

// Backslashes are doubled so that an escaped newline differs from a literal backslash followed by
// n, and the text can be restored. Tabs in the message stay; the first tab on the line is the
// separator.
std::string FormatLogLine(LogType type, std::string_view message) {
    std::string line(LogTypeWord(type));
    line += '\t';
    line.reserve(line.size() + message.size());
    for (char c : message) {
        switch (c) {
            case '\\': line += "\\\\"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            default: line += c;
        }
    }
    return line;
}

}  // namespace bs
