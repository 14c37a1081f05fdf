// Header only: a SettingsStore (platform/settings.h) in memory.
#pragma once
// A settings store that lives only in memory, for tests and headless runs.
#include <map>
#include <string>

#include "platform/settings.h"

namespace bs {

class MemorySettingsStore : public SettingsStore {
public:
    std::string GetString(const std::string& key) override {
        auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    }

    void SetString(const std::string& key, const std::string& value) override { values[key] = value; }

    // Lets a test see everything that was stored, in key order.
    const std::map<std::string, std::string>& Values() const { return values; }

private:
    std::map<std::string, std::string> values;
};

}  // namespace bs
