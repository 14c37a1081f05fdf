// Interface: backends/sqlite implements it (and MemorySettingsStore, platform/memory_settings_store.h).
#pragma once
// The key-value settings store that keeps version keys across starts.
#include <string>

namespace bs {

class SettingsStore {
public:
    virtual ~SettingsStore();

    // A key that was never set gives "".
    virtual std::string GetString(const std::string& key) = 0;

    // The value is on disk once this returns, so a crash right after cannot lose it.
    virtual void SetString(const std::string& key, const std::string& value) = 0;
};

inline SettingsStore::~SettingsStore() = default;

}  // namespace bs
