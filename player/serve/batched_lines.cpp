#include "player/serve/batched_lines.h"

namespace bs::serve {

BatchedLines::BatchedLines(std::ostream& out, std::chrono::milliseconds interval)
    : out_(out), interval_(interval), writer_([this] { Run(); }) {}

BatchedLines::~BatchedLines() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    Flush();
}

void BatchedLines::Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    held_.append(line);
    held_ += '\n';
}

void BatchedLines::Flush() {
    std::unique_lock lock(mutex_);
    WriteHeld(lock);
}

void BatchedLines::WriteHeld(std::unique_lock<std::mutex>& lock) {
    std::lock_guard write(writing_);
    std::string lines;
    lines.swap(held_);
    lock.unlock();
    if (!lines.empty()) {
        out_.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        out_.flush();
    }
    lock.lock();
}

void BatchedLines::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, interval_, [this] { return stopping_; });
        WriteHeld(lock);
    }
}

}  // namespace bs::serve
