/*
 * Add appends to one string under a short lock; the writer thread wakes every interval and Flush
 * swaps that string out, so the slow write happens while no adder waits.
 */
#include "player/serve/batched_lines.h"

namespace bs::serve {

// writer_ is the last member declared, so the mutexes and the condition variable exist before the
// thread runs.
BatchedLines::BatchedLines(std::ostream& out, std::chrono::milliseconds interval)
    : out_(out), interval_(interval), writer_([this] { Run(); }) {}

BatchedLines::~BatchedLines() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    // Writes what was added after the writer's last pass.
    Flush();
}

void BatchedLines::Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    held_.append(line);
    held_ += '\n';
}

void BatchedLines::Flush() {
    // Taken before the lines, always: the order of writes is the order of the lines.
    std::lock_guard write(writing_);
    std::string lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(held_);
    }
    if (!lines.empty()) {
        out_.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        out_.flush();
    }
}

void BatchedLines::Run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
        }
        Flush();
    }
}

}  // namespace bs::serve
