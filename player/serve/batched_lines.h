#pragma once
// Lines added by many threads and written by one, a few at a time: the request log of
// `bootshell serve`. Writing each line to the terminal or file from the worker that
// answered the request, under a lock every other worker waits on, made the log the
// server's bottleneck. A line is out within `interval`, and all of them once Flush or
// the destructor returns.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace bs::serve {

class BatchedLines {
public:
    explicit BatchedLines(std::ostream& out, std::chrono::milliseconds interval = std::chrono::milliseconds(20));
    ~BatchedLines();
    BatchedLines(const BatchedLines&) = delete;
    BatchedLines& operator=(const BatchedLines&) = delete;

    // Adds a line (without its newline).
    void Add(std::string_view line);
    // Returns once every line added so far is written and flushed.
    void Flush();

private:
    void Run();

    std::ostream& out_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string held_;
    bool stopping_ = false;
    // Serialises the writes of the writer thread and of Flush.
    std::mutex writing_;
    std::thread writer_;
};

}  // namespace bs::serve
