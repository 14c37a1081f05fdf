#include "backends/sqlite/sqlite_settings_store.h"

#include <sqlite3.h>

#include "platform/error.h"

namespace bs {
namespace {

// A second process (or a second store object) may hold the write lock for a moment;
// waiting for it is better than failing a settings write at start-up.
constexpr int kBusyTimeoutMs = 5000;

// Leaves a kept statement ready for its next use whatever happened in this one, so a
// failed step never holds a read transaction open.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement(statement) {}
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    ~StatementUse() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

private:
    sqlite3_stmt* statement;
};

// A file name as an SQLite URI: the characters a URI gives a meaning are escaped.
std::string FileUri(const std::string& path, const char* query) {
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char* hex = "0123456789abcdef";
            uri += '%';
            uri += hex[static_cast<unsigned char>(c) >> 4];
            uri += hex[static_cast<unsigned char>(c) & 15];
        } else {
            uri += c;
        }
    }
    return uri + query;
}

}  // namespace

void SqliteSettingsStore::DatabaseCloser::operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }

void SqliteSettingsStore::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

SqliteSettingsStore::SqliteSettingsStore(const std::string& path, Access access) : path(path) {
    sqlite3* handle = nullptr;
    const int result =
        access == Access::ReadWrite
            ? sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            : sqlite3_open_v2(FileUri(path, access == Access::ReadOnly ? "?mode=ro" : "?immutable=1").c_str(),
                              &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // SQLite hands out a handle even when opening fails; it carries the message.
    database.reset(handle);
    if (result != SQLITE_OK) Raise("cannot open");
    if (access != Access::ReadWrite) {
        sqlite3_busy_timeout(database.get(), kBusyTimeoutMs);
        selectValue = Prepare("SELECT value FROM settings WHERE key = ?1");
        // A read-only store answers with what the file holds; nothing prepares a write.
        if (sqlite3_exec(database.get(), "SELECT count(*) FROM settings", nullptr, nullptr, nullptr) != SQLITE_OK)
            Raise("cannot read");
        return;
    }

    // Set before anything that takes a lock, including the switch to WAL.
    sqlite3_busy_timeout(database.get(), kBusyTimeoutMs);
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;";
    if (sqlite3_exec(database.get(), setup, nullptr, nullptr, nullptr) != SQLITE_OK) Raise("cannot set up");

    selectValue = Prepare("SELECT value FROM settings WHERE key = ?1");
    upsertValue = Prepare(
        "INSERT INTO settings (key, value) VALUES (?1, ?2) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
}

SqliteSettingsStore::~SqliteSettingsStore() = default;

std::string SqliteSettingsStore::DefaultPath(const std::string& dataFolder) {
    return dataFolder + "/settings.sqlite";
}

std::string SqliteSettingsStore::GetString(const std::string& key) {
    StatementUse use(selectValue.get());
    if (sqlite3_bind_text(selectValue.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC) != SQLITE_OK)
        Raise("cannot read \"" + key + "\" from");
    int result = sqlite3_step(selectValue.get());
    if (result == SQLITE_DONE) return {};
    if (result != SQLITE_ROW) Raise("cannot read \"" + key + "\" from");
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(selectValue.get(), 0));
    int length = sqlite3_column_bytes(selectValue.get(), 0);
    return text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

void SqliteSettingsStore::SetString(const std::string& key, const std::string& value) {
    if (!upsertValue) throw Error("settings store: cannot write \"" + key + "\" to " + path + ": opened read-only");
    StatementUse use(upsertValue.get());
    if (sqlite3_bind_text(upsertValue.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_text(upsertValue.get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) !=
            SQLITE_OK)
        Raise("cannot write \"" + key + "\" to");
    if (sqlite3_step(upsertValue.get()) != SQLITE_DONE) Raise("cannot write \"" + key + "\" to");
}

SqliteSettingsStore::Statement SqliteSettingsStore::Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(database.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        Raise("cannot prepare a statement for");
    return Statement(statement);
}

void SqliteSettingsStore::Raise(const std::string& what) const {
    const char* message = database ? sqlite3_errmsg(database.get()) : "out of memory";
    throw Error("settings store: " + what + " " + path + ": " + message);
}

}  // namespace bs
