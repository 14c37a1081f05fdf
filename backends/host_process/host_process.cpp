/*
 * Runs a shell command as a child process and exchanges lines of text with it through a writer
 * thread and a reader thread. Outgoing calls go from ProcessActivity through Write into pending_,
 * which WriteLoop sends; incoming bytes go through ReadLoop, HandleLine and Enqueue into inbound_,
 * which Pump delivers. One mutex guards both queues, the state flags and the waiting reports.
 * Spawn has to finish before the threads start, since they use its descriptors without a lock, and
 * Stop joins them before it closes those descriptors.
 */
#include "backends/host_process/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

extern char** environ;

namespace bs {

namespace {

constexpr const char* kPrefix = "HostProcess: ";

// Holds the process weakly, so an activity that a caller keeps does not prolong the host's life;
// once the process object is gone its calls do nothing.
class ProcessActivity : public HostActivity {
public:
    explicit ProcessActivity(std::weak_ptr<HostProcess> host) : host_(std::move(host)) {}
    void GetVelmMsg(std::int32_t code, const std::string& payload) override {
        Write(HostCallLine("GetVelmMsg", code, payload));
    }
    void CopyTextToClipboard(const std::string& text) override {
        Write(HostCallLine("CopyTextToClipboard", std::nullopt, text));
    }
    void GetUUID(std::int32_t code, const std::string& argument) override {
        Write(HostCallLine("GetUUID", code, argument));
    }

private:
    void Write(std::string line) {
        // The locked pointer keeps the process object alive until Write returns.
        if (auto host = host_.lock()) host->Write(std::move(line));
    }
    std::weak_ptr<HostProcess> host_;
};

class ProcessClass : public HostClass {
public:
    explicit ProcessClass(std::weak_ptr<HostProcess> host) : host_(std::move(host)) {}
    std::shared_ptr<HostActivity> GetStaticActivity(std::string_view field) override {
        if (field != kHostActivityField) throw Error("the host process has no static field " + std::string(field));
        return std::make_shared<ProcessActivity>(host_);
    }

private:
    std::weak_ptr<HostProcess> host_;
};

// Setting -1 makes a second close harmless: the system may have given the old number to another
// file by then.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string Bytes(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

HostProcess::HostProcess(MessageSink deliver) : deliver_(std::move(deliver)) {}

std::shared_ptr<HostProcess> HostProcess::Start(const std::string& command, MessageSink deliver) {
    // The constructor is private, so make_shared cannot reach it. If Spawn throws, the object is
    // destroyed with no threads and no child, which Stop allows for.
    std::shared_ptr<HostProcess> host(new HostProcess(std::move(deliver)));
    host->Spawn(command);
    // The threads get a raw pointer: a shared one would let them keep their own object alive, and
    // the destructor that stops them would never run.
    host->reader_ = std::thread([raw = host.get()] { raw->ReadLoop(); });
    host->writer_ = std::thread([raw = host.get()] { raw->WriteLoop(); });
    return host;
}

HostProcess::~HostProcess() { Stop(); }

// Makes the channels, starts the shell on the child's ends and keeps ours. The child's ends are
// closed here after the spawn: with a copy of output[1] left open, the reader would never see the
// end of the output. Each failure closes what was opened before it throws.
void HostProcess::Spawn(const std::string& command) {
    // The host's input is a socket so that writing to a host that has gone gives an
    // error (MSG_NOSIGNAL) instead of a SIGPIPE for the whole player.
    int input[2], output[2], wake[2];
    // Close-on-exec keeps our ends out of the child. If it inherited input[0], closing ours would
    // not give it the end of its input.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        throw Error(std::string(kPrefix) + "cannot make the host's input: " + std::strerror(errno));
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        throw Error(std::string(kPrefix) + "cannot make the host's output: " + std::strerror(errno));
    }
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
        throw Error(std::string(kPrefix) + "cannot make a wake-up pipe: " + std::strerror(errno));
    }
    inputFd_ = input[0];
    outputFd_ = output[0];
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    ::fcntl(inputFd_, F_SETFL, ::fcntl(inputFd_, F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so only standard input and output survive into the
    // shell.
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so ending the host ends what it started too; default
    // signal handling, whatever the player ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group whose id is the child's own pid, which is what lets EndChild
    // signal -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    std::string shell = "/bin/sh", flag = "-c", text = command;
    char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};
    // posix_spawn returns the error number instead of setting errno. A command the shell cannot
    // find is no failure here: the shell starts, exits, and the reader sees its output close.
    const int failed = ::posix_spawn(&pid_, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[1]);
    ::close(output[1]);
    if (failed != 0) {
        pid_ = -1;
        for (int* fd : {&inputFd_, &outputFd_, &wakeRead_, &wakeWrite_}) CloseFd(*fd);
        throw Error(std::string(kPrefix) + "cannot start the host: " + std::strerror(failed));
    }
}

// weak_from_this works because Start puts the object in a shared_ptr.
std::shared_ptr<HostClass> HostProcess::FindClass(std::string_view) {
    return std::make_shared<ProcessClass>(weak_from_this());
}

void HostProcess::FlushLog() {
    LogLines reports;
    {
        std::lock_guard lock(mutex_);
        // Skipped lines held back by the one-second limit are reported from here once it has
        // passed, even if no further bad line arrives.
        ReportSkippedLinesLocked(false);
        reports.swap(reports_);
    }
    // Written after the lock is released, so the two threads do not wait for the log.
    for (auto& [type, text] : reports) Log::Write(type, text);
}

std::size_t HostProcess::Pump() {
    std::vector<HostMessage> batch;
    {
        std::lock_guard lock(mutex_);
        while (!inbound_.empty() && batch.size() < kMaxMessagesPerPump && !stopping_) {
            HostMessage& next = inbound_.front();
            // Must come before the move, which may empty the strings, and must count the same
            // three parts as Enqueue.
            inboundBytes_ -= next.object.size() + next.method.size() + next.data.size();
            batch.push_back(std::move(next));
            inbound_.pop_front();
        }
    }
    if (!batch.empty()) room_.notify_one();
    // Delivered without the lock, so a handler may call Write, which takes the same mutex.
    for (HostMessage& message : batch)
        if (deliver_) deliver_(std::move(message));
    FlushLog();
    return batch.size();
}

void HostProcess::Write(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || inputClosed_) return;
        // A line is queued whole or not at all, so the host never gets a part of one. With
        // 1,048,000 bytes waiting, a line of 500 still fits the 1,048,576 allowed and one of 600
        // is dropped.
        if (pending_.size() + line.size() > kMaxPendingBytes) {
            if (!dropReported_) {
                dropReported_ = true;
                reports_.emplace_back(LogType::Warning, std::string(kPrefix) +
                                                            "the host is not reading its input; calls are dropped "
                                                            "until it catches up");
            }
            return;
        }
        pending_ += line;
    }
    changed_.notify_one();
}

void HostProcess::WriteLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || (!pending_.empty() && !inputClosed_); });
        if (stopping_) return;
        // A copy, because Write may append to pending_ while the lock is released. Only this
        // thread removes bytes, so the front still matches what was sent: with 1000 pending, 400
        // sent and 300 added meanwhile, 900 remain, starting at the old byte 400.
        std::string chunk = pending_;
        lock.unlock();
        // Without the wake-up pipe this would wait forever on a host that never reads, and Stop
        // could not join the thread.
        pollfd fds[2] = {{inputFd_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
        ::poll(fds, 2, -1);
        ssize_t written = 0;
        int error = 0;
        if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
            written = ::send(inputFd_, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written < 0) error = errno;
        }
        lock.lock();
        if (written > 0) pending_.erase(0, static_cast<std::size_t>(written));
        // Caught up: a later stall is worth a line of its own. Not sooner, or a host
        // that reads a little now and then would repeat the line with every drop.
        if (pending_.empty()) dropReported_ = false;
        // The three excluded errors are passing ones: the bytes stay in pending_ and are tried
        // again. After any other, inputClosed_ makes Write return early and leaves this thread
        // asleep until Stop.
        if (error && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            inputClosed_ = true;
            pending_.clear();
            reports_.emplace_back(LogType::Warning,
                                  std::string(kPrefix) + "the host closed its input; calls to it are dropped");
        }
    }
}

void HostProcess::ReadLoop() {
    std::string buffer;
    bool skipping = false;  // inside a line that was too long
    const std::string tooLong = " longer than " + Bytes(kMaxLineBytes);
    char chunk[65536];
    while (true) {
        pollfd fds[2] = {{outputFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        // Stop was called; returning here skips the report that the host closed its output.
        if (fds[1].revents) return;
        // An interrupted poll leaves revents at 0 and goes round again here.
        if (!fds[0].revents) continue;
        const ssize_t n = ::read(outputFd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t start = 0;
        // Cuts the chunk at each newline. For "ab" newline "cd", the newline at index 2 completes
        // "ab", start becomes 3, and "cd" stays in buffer for the next read.
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            if (chunk[i] != '\n') continue;
            if (!skipping) {
                buffer.append(chunk + start, i - start);
                // The end of a long line may arrive in the read that takes it past the
                // limit; it is as long as one whose end came later.
                if (buffer.size() > kMaxLineBytes)
                    SkipLine(tooLong);
                else
                    HandleLine(buffer);
                // Stopped while waiting for room: nothing more is read.
                if (stopped_) return;
            }
            buffer.clear();
            skipping = false;
            start = i + 1;
        }
        if (!skipping) buffer.append(chunk + start, static_cast<std::size_t>(n) - start);
        // An unfinished line is given up as soon as it passes the limit, so buffer never holds
        // more than one read beyond it. The rest, up to the next newline, is then dropped without
        // a second report.
        if (buffer.size() > kMaxLineBytes) {
            SkipLine(tooLong);
            buffer.clear();
            skipping = true;
        }
    }
    // A last line without a newline still counts.
    if (!buffer.empty() && !skipping) HandleLine(buffer);
    {
        std::lock_guard lock(mutex_);
        // Releases WaitForFirstLine when the host exits without writing anything.
        firstLine_ = true;
        reports_.emplace_back(LogType::Warning,
                              std::string(kPrefix) + "the host closed its output; no more messages will come from it");
    }
    changed_.notify_all();
}

void HostProcess::HandleLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line is neither a message nor an error, but it does count as the first line.
    if (line.find_first_not_of(" \t") != std::string_view::npos) {
        ParsedHostLine parsed = ParseHostLine(line);
        if (!parsed.message)
            SkipLine(" (" + Bytes(line.size()) + "): " + parsed.error);
        else if (!Enqueue(std::move(*parsed.message)))
            return;
    }
    // After the message is queued: whoever waits for the first line finds it there.
    {
        std::lock_guard lock(mutex_);
        firstLine_ = true;
    }
    changed_.notify_all();
}

bool HostProcess::Enqueue(HostMessage message) {
    const std::size_t size = message.object.size() + message.method.size() + message.data.size();
    std::unique_lock lock(mutex_);
    auto fits = [&] {
        // An empty queue takes a message of any size; otherwise one above the byte bound would
        // wait forever.
        return inbound_.empty() ||
               (inbound_.size() < kMaxQueuedMessages && inboundBytes_ + size <= kMaxQueuedBytes);
    };
    // pauseReported_ is not reset, so this is said once in the life of the process.
    if (!fits() && !pauseReported_) {
        pauseReported_ = true;
        reports_.emplace_back(LogType::Warning, std::string(kPrefix) +
                                                    "the host sends messages faster than the game takes them; "
                                                    "reading from it waits until there is room");
    }
    // Not reading is the push-back: the pipe fills and the host's writes wait.
    room_.wait(lock, [&] { return stopping_ || fits(); });
    if (stopping_) return false;
    inboundBytes_ += size;
    inbound_.push_back(std::move(message));
    return true;
}

void HostProcess::SkipLine(const std::string& detail) {
    std::lock_guard lock(mutex_);
    ++skippedSince_;
    lastSkipped_ = detail;
    ReportSkippedLinesLocked(false);
}

// The caller holds mutex_. A bad line at 0.0 s is reported at once; those at 0.2 s and 0.7 s are
// only counted, and the first call from 1.0 s on reports two, with the detail of the last. `force`
// lifts the limit for Stop.
void HostProcess::ReportSkippedLinesLocked(bool force) {
    if (skippedSince_ == 0) return;
    const auto now = std::chrono::steady_clock::now();
    // A flood of bad lines is one error line a second, not one each.
    if (!force && anySkipReported_ && now - lastSkipReport_ < std::chrono::seconds(1)) return;
    if (skippedSince_ == 1)
        reports_.emplace_back(LogType::Error, std::string(kPrefix) + "skipped a host line" + lastSkipped_);
    else
        reports_.emplace_back(LogType::Error, std::string(kPrefix) + "skipped " + std::to_string(skippedSince_) +
                                                  " host lines in the last second; the last" + lastSkipped_);
    skippedSince_ = 0;
    anySkipReported_ = true;
    lastSkipReport_ = now;
}

// False means the time ran out. True also covers a closed output and a stop, so it does not prove
// that a message is waiting.
bool HostProcess::WaitForFirstLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return firstLine_ || stopping_; });
}

void HostProcess::Stop() {
    // The first caller does the work and later ones return at once. ReadLoop also reads this flag,
    // without the lock.
    if (stopped_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a thread between testing its condition and going to sleep cannot
        // miss the notification.
        stopping_ = true;
    }
    changed_.notify_all();
    room_.notify_all();
    // The byte is never read, so the pipe stays readable and this one write wakes both threads'
    // polls.
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto ignored = ::write(wakeWrite_, &byte, 1);
    }
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
    {
        std::lock_guard lock(mutex_);
        // Only queues the last report; it reaches the log with the next FlushLog.
        ReportSkippedLinesLocked(true);
        inbound_.clear();
        inboundBytes_ = 0;
    }
    // End of input tells a well-behaved host to finish.
    CloseFd(inputFd_);
    // The output end is still open here, so a host that writes while it finishes does not meet a
    // broken pipe.
    EndChild();
    for (int* fd : {&outputFd_, &wakeRead_, &wakeWrite_}) CloseFd(*fd);
}

// Allows 500 ms for a voluntary exit and 1000 ms after SIGTERM, so a stubborn host holds the
// caller for about 1.5 s before SIGKILL.
void HostProcess::EndChild() {
    if (pid_ <= 0) return;
    // Exited but not yet reaped: the id stays the host's, so its group can still be
    // addressed safely.
    auto exited = [this](std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        do {
            // Zeroed because waitid with WNOHANG also returns 0 while the child runs; si_pid then
            // stays 0 and tells the two cases apart.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
            if (info.si_pid == pid_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    };
    if (!exited(std::chrono::milliseconds(500))) {
        ::kill(-pid_, SIGTERM);
        if (!exited(std::chrono::milliseconds(1000))) ::kill(-pid_, SIGKILL);
    }
    // Whatever the host started and left behind goes with it.
    ::kill(-pid_, SIGKILL);
    // Reaping comes last, as it gives up the id that the group signals need.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace bs
