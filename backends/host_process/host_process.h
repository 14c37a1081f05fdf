#pragma once
// The native host on the desktop: a child process (`/bin/sh -c COMMAND`) that speaks
// the host contract as JSON lines (host_lines.h). The activity's calls become lines on
// the host's standard input; each line the host writes on its standard output becomes
// a message for a scene object, handed to `deliver` on the main thread by Pump (the
// player pumps every frame into the engine's send-message queue).
//
// Nothing here blocks a frame: a writer thread feeds the host's input and a reader
// thread drains its output. Calls wait in a bounded queue while the host is not
// reading; past the bound they are dropped, and that is said once. A host that exits
// or closes its input leaves the bridge in place with its calls dropped. The threads
// never write the engine log themselves: what they have to say waits until the main
// thread calls FlushLog or Pump.
//
// What the host sends in is bounded too: parsed messages wait in a queue of at most
// kMaxQueuedMessages and kMaxQueuedBytes; while it is full the reader stops reading,
// so the pipe fills and a flooding host blocks in its own write. Each Pump hands over
// at most kMaxMessagesPerPump, so a frame's cost does not grow with the flood. Lines
// that are not messages are reported at most once a second, with a count of the rest.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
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
    // Messages read but not yet handed over; the reader waits while either is reached.
    // The byte bound is above kMaxLineBytes, so the longest line always fits.
    static constexpr std::size_t kMaxQueuedMessages = 1024;
    static constexpr std::size_t kMaxQueuedBytes = 4 << 20;
    // Messages one Pump hands over.
    static constexpr std::size_t kMaxMessagesPerPump = 128;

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
    // Hands up to kMaxMessagesPerPump queued messages to `deliver`, in the order the
    // host wrote them, then flushes the log. Main thread. Returns how many it handed.
    std::size_t Pump();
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
    // `detail` follows "skipped a host line": its length and why.
    void SkipLine(const std::string& detail);
    void ReportSkippedLinesLocked(bool force);
    // Reader thread: waits for room, then queues the message; false once stopping.
    bool Enqueue(HostMessage message);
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
    LogLines reports_;

    // Inbound messages, guarded by mutex_; `room_` wakes the reader when Pump took some.
    std::deque<HostMessage> inbound_;
    std::size_t inboundBytes_ = 0;
    std::condition_variable room_;
    bool pauseReported_ = false;
    // Bad lines since the last one reported, guarded by mutex_.
    std::size_t skippedSince_ = 0;
    std::string lastSkipped_;
    std::chrono::steady_clock::time_point lastSkipReport_{};
    bool anySkipReported_ = false;

    std::atomic<bool> stopped_{false};
    std::thread reader_;
    std::thread writer_;
};

}  // namespace bs
