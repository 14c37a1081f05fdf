#pragma once
// One run per data folder. Two processes on one folder (a restart while the old process
// is still dying) would write the same temporary and partial files and fight over the
// settings store, so a run holds an advisory lock on "bootshell.lock" in the data folder
// for as long as it runs. The kernel releases it when the process dies, however it dies,
// so a killed run never blocks the next one. A second run waits for the lock up to a
// stated time, then refuses.
//
// A folder where the lock file cannot be made (read-only, full) is used without the
// lock: nothing there can be written anyway, and the boot runs from what it holds.
#include <chrono>
#include <string>

namespace bs::player {

class DataFolderLock {
public:
    static constexpr const char* kFileName = "bootshell.lock";

    // Waits up to `wait` for the folder; raises bs::Error naming the folder (and the
    // process holding it, when it says) when another run keeps it that long.
    DataFolderLock(const std::string& dataFolder, std::chrono::milliseconds wait);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Empty when the lock is held; else why the folder is used without it.
    const std::string& Unlocked() const { return unlocked_; }

private:
    int fd_ = -1;
    std::string unlocked_;
};

}  // namespace bs::player
