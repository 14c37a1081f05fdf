// Link-time: defined once, in engine/trace.cpp.
#pragma once
// A timeline of the boot for tools that read the Trace Event format (Perfetto,
// chrome://tracing): spans of work on the threads that did it. Off unless the program
// turns it on (bootshell run --trace FILE); then a span costs two clock reads and one
// short locked append, and off it costs one relaxed load.
//
//   { trace::Span span("file", "inflate " + name); ... }
#include <chrono>
#include <string>
#include <string_view>

namespace bs::trace {

using Clock = std::chrono::steady_clock;

bool Enabled();

// A span from `begin` to `end` on the calling thread, or on a named track of its own
// (for work no thread carries, such as a transfer in flight).
void Complete(std::string_view category, std::string name, Clock::time_point begin, Clock::time_point end,
              std::string_view track = {});

// The span of this object's life on the calling thread.
class Span {
public:
    Span(std::string_view category, std::string name);
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

private:
    std::string_view category_;
    std::string name_;
    Clock::time_point begin_;
    bool on_ = false;
};

}  // namespace bs::trace
