#pragma once
// The native host on the desktop: a child process (`/bin/sh -c COMMAND`) that speaks
// the host contract as JSON lines (host_lines.h). The activity's calls become lines on
// the host's standard input; each line the host writes on its standard output becomes
// a message for a scene object, handed to `deliver` on the reader thread, which should
// queue it for the main thread (the engine's send-message queue does).
//
// Nothing here blocks a frame: a writer thread feeds the host's input and a reader
// thread drains its output. Calls wait in a bounded queue while the host is not
// reading; past the bound they are dropped, and that is said once. A host that exits
// or closes its input leaves the bridge in place with its calls dropped. The threads
// never write the engine log themselves: what they have to say waits until the main
// thread calls FlushLog (the player does, every frame).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backends/host_process/host_lines.h"
#include "platform/host_bridge.h"
#include "platform/log.h"

namespace bs {

class HostProcess : public HostBridge, public std::enable_shared_from_this<HostProcess> {
public:
    using MessageSink = std::function<void(HostMessage message)>;

    // Calls waiting for a host that does not read, in bytes, before new ones are dropped.
    static constexpr std::size_t kMaxPendingBytes = 1 << 20;
    // A longer host line is skipped.
    static constexpr std::size_t kMaxLineBytes = 1 << 20;

    // Starts the host; raises bs::Error when it cannot be started.
    static std::shared_ptr<HostProcess> Start(const std::string& command, MessageSink deliver);
    ~HostProcess() override;
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Any class name gives the host's player class; its "currentActivity" is the host.
    std::shared_ptr<HostClass> FindClass(std::string_view className) override;

    // Queues one call line for the host; never blocks.
    void Write(std::string line);
    // Writes what the reader and writer threads reported to the engine log. Main thread.
    void FlushLog();
    // Waits until the host wrote its first line or closed its output, at most `timeout`.
    bool WaitForFirstLine(std::chrono::milliseconds timeout);
    // Stops both threads, closes the host's input and ends the host: it gets a moment to
    // exit by itself, then it and its children are terminated. No delivery after this
    // returns. Safe to call more than once.
    void Stop();

private:
    HostProcess(MessageSink deliver);
    void Spawn(const std::string& command);
    void ReadLoop();
    void WriteLoop();
    void HandleLine(std::string_view line);
    void Report(LogType type, std::string text);
    void EndChild();

    MessageSink deliver_;
    int pid_ = -1;
    int inputFd_ = -1;   // our end of the host's standard input
    int outputFd_ = -1;  // our end of the host's standard output
    int wakeRead_ = -1, wakeWrite_ = -1;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    bool stopping_ = false;
    bool inputClosed_ = false;
    bool dropReported_ = false;
    bool firstLine_ = false;
    std::vector<std::pair<LogType, std::string>> reports_;

    std::atomic<bool> stopped_{false};
    std::thread reader_;
    std::thread writer_;
};

}  // namespace bs
