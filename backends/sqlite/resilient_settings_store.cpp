#include "backends/sqlite/resilient_settings_store.h"

#include "platform/error.h"
#include "platform/log.h"

namespace bs {

ResilientSettingsStore::ResilientSettingsStore(const std::string& path) : path_(path) {
    try {
        disk_ = std::make_unique<SqliteSettingsStore>(path, SqliteSettingsStore::Access::ReadWrite);
        writable_ = true;
        return;
    } catch (const Error& e) {
        // The first failure is the one worth naming; the fall backs only say what is left.
        const std::string reason = e.what();
        for (auto access : {SqliteSettingsStore::Access::ReadOnly, SqliteSettingsStore::Access::Immutable}) {
            try {
                disk_ = std::make_unique<SqliteSettingsStore>(path, access);
                break;
            } catch (const Error&) {
            }
        }
        Degrade(reason, disk_ ? "this run reads the settings as they are and keeps new ones in memory"
                              : "this run keeps its settings in memory");
    }
}

std::string ResilientSettingsStore::GetString(const std::string& key) {
    if (auto found = memory_.find(key); found != memory_.end()) return found->second;
    if (!disk_) return {};
    try {
        return disk_->GetString(key);
    } catch (const Error& e) {
        // Unreadable counts as never set: the boot then checks or downloads again.
        Degrade(e.what(), "this run keeps its settings in memory");
        disk_.reset();
        return {};
    }
}

void ResilientSettingsStore::SetString(const std::string& key, const std::string& value) {
    // Room may have been made since (old copies removed): what was kept in memory then
    // goes to the file after all. A folder that stays read-only costs one failed open.
    if (!writable_) {
        try {
            auto reopened = std::make_unique<SqliteSettingsStore>(path_, SqliteSettingsStore::Access::ReadWrite);
            for (const auto& [kept, keptValue] : memory_) reopened->SetString(kept, keptValue);
            disk_ = std::move(reopened);
            writable_ = true;
            memory_.clear();
            Log::Info("settings store: " + path_ + " can be written again; the settings kept in memory are in it");
        } catch (const Error&) {
        }
    }
    if (writable_) {
        try {
            disk_->SetString(key, value);
            return;
        } catch (const Error& e) {
            writable_ = false;
            Degrade(e.what(), "this run keeps new settings in memory");
        }
    }
    memory_[key] = value;
}

void ResilientSettingsStore::Degrade(const std::string& reason, const char* consequence) {
    if (!degraded_.empty()) return;
    degraded_ = reason + "; " + consequence;
    Log::Warning(degraded_);
}

}  // namespace bs
