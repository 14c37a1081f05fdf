#include "player/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/error.h"

namespace bs::player {

namespace {

std::string Seconds(std::chrono::milliseconds wait) {
    const double seconds = static_cast<double>(wait.count()) / 1000.0;
    char text[32];
    std::snprintf(text, sizeof text, seconds == std::floor(seconds) ? "%.0f s" : "%.1f s", seconds);
    return text;
}

// The process id the holder wrote into the file, or "" when it wrote none.
std::string Holder(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return {};
    std::string id(text, static_cast<std::size_t>(got));
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id.find_first_not_of("0123456789") == std::string::npos ? id : std::string();
}

}  // namespace

DataFolderLock::DataFolderLock(const std::string& dataFolder, std::chrono::milliseconds wait) {
    const std::string path = dataFolder + "/" + kFileName;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A read-only folder may still hold the file from an earlier run; a lock on a
    // descriptor open for reading is as good.
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        unlocked_ = "cannot make the lock " + path + ": " + std::strerror(errno);
        return;
    }
    const auto end = std::chrono::steady_clock::now() + wait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            unlocked_ = "cannot lock " + path + ": " + std::strerror(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= end) {
            const std::string holder = Holder(fd_);
            ::close(fd_);
            fd_ = -1;
            throw Error("another run is using the data folder " + dataFolder +
                        (holder.empty() ? "" : " (process " + holder + ")") + "; gave up after waiting " +
                        Seconds(wait) + " for it to end");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // For the message of a run that waits; a folder that cannot take it is no matter.
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) [[maybe_unused]] auto ignored = ::pwrite(fd_, id.data(), id.size(), 0);
}

DataFolderLock::~DataFolderLock() {
    // Closing releases the lock; the file stays, so the next run need not create it.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace bs::player
