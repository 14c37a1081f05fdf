#pragma once
// The settings store on an SQLite file with one key-value table.
#include <memory>
#include <string>

#include "platform/settings.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bs {

class SqliteSettingsStore : public SettingsStore {
public:
    enum class Access {
        ReadWrite,  // opens or creates the file
        ReadOnly,   // an existing file, read as other processes leave it
        Immutable,  // an existing file nothing changes meanwhile: no locks, no shared memory
    };

    // Raises bs::Error with SQLite's message when the file cannot be opened that way.
    explicit SqliteSettingsStore(const std::string& path, Access access = Access::ReadWrite);
    ~SqliteSettingsStore() override;
    SqliteSettingsStore(const SqliteSettingsStore&) = delete;
    SqliteSettingsStore& operator=(const SqliteSettingsStore&) = delete;

    std::string GetString(const std::string& key) override;
    void SetString(const std::string& key, const std::string& value) override;

    static std::string DefaultPath(const std::string& dataFolder);

private:
    struct DatabaseCloser {
        void operator()(sqlite3* database) const;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

    Statement Prepare(const char* sql);
    [[noreturn]] void Raise(const std::string& what) const;

    std::string path;
    // Declared before the statements so that it is closed after they are finalized.
    std::unique_ptr<sqlite3, DatabaseCloser> database;
    Statement selectValue;
    Statement upsertValue;
};

}  // namespace bs
