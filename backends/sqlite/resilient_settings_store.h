#pragma once
// The settings store of a run that must not stop for its disk. A full disk or a
// read-only data folder may keep the store from being opened for writing, or make a
// write fail later; neither ends a boot that could run from the verified copies it
// already has. The store then falls back, in this order, to
//   1. the file opened read-only (as other processes leave it),
//   2. the file opened as immutable (no locks, no shared-memory file to create),
//   3. nothing on disk at all,
// and keeps every value set from then on in memory, in front of what the file holds.
// The first fall back is written to the log once, as a warning with its reason; the
// run goes on. Each later set tries the file again, so that once room is made (the
// shell removes copies of old versions when a write fails for lack of space) the
// settings are durable again, those kept in memory included.
#include <map>
#include <memory>
#include <string>

#include "backends/sqlite/sqlite_settings_store.h"
#include "platform/settings.h"

namespace bs {

class ResilientSettingsStore : public SettingsStore {
public:
    explicit ResilientSettingsStore(const std::string& path);

    std::string GetString(const std::string& key) override;
    // Durable when the file can take it; kept in memory for this run when it cannot.
    void SetString(const std::string& key, const std::string& value) override;

    // Empty while everything reaches the file; else why this run keeps settings in memory.
    const std::string& Degraded() const { return degraded_; }

private:
    void Degrade(const std::string& reason, const char* consequence);

    std::string path_;
    std::unique_ptr<SqliteSettingsStore> disk_;
    bool writable_ = false;
    std::map<std::string, std::string> memory_;
    std::string degraded_;
};

}  // namespace bs
