/*
 * Keeps a JSON record of the publications of each application version and can rebuild an earlier
 * one's content from it. Read loads the record, Add numbers and hashes a new publication, copies
 * what later ones will overwrite and rewrites the whole record, and Files gathers an entry's bytes
 * again, checking them against their hashes. Add appends to the entries already in memory, so Read
 * must come first or the earlier record would be replaced. The tree's signed sequence and the
 * publication clock are read here too, apart from the record.
 */
#include "player/publish/release_history.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "platform/files.h"
#include "player/publish/publish_error.h"

namespace bs::publish {

namespace {

using nlohmann::ordered_json;

std::string HistoryPath(const std::string& tree, const std::string& appVersion) {
    return Files::SafeJoin(tree, "releases/history_" + appVersion + ".json");
}

// What a later publication writes over: everything but the versioned files and manifests.
bool Overwritten(const std::string& path) { return path.rfind("HotUpdate/", 0) != 0; }

// The folder is numbered by publication and not by version, which keeps the copies apart when one
// version is published twice.
std::string SavedPath(const std::string& tree, const std::string& appVersion, int number, const std::string& path) {
    return Files::SafeJoin(tree, "releases/" + appVersion + "/" + std::to_string(number) + "/" + path);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) throw Error("cannot create the folder of " + path + ": " + error.message());
    Files::WriteAllBytes(path, bytes);
}

}  // namespace

ReleaseHistory ReleaseHistory::Read(const std::string& tree, const std::string& appVersion) {
    ReleaseHistory history;
    history.appVersion = appVersion;
    const std::string path = HistoryPath(tree, appVersion);
    // Add on this empty result starts at number 1.
    if (!Files::FileExists(path)) return history;
    try {
        const Bytes bytes = Files::ReadAllBytes(path);
        const auto document = nlohmann::json::parse(bytes.begin(), bytes.end());
        for (const auto& item : document.at("releases")) {
            HistoryEntry entry;
            entry.number = item.at("number").get<int>();
            entry.version = item.at("version").get<std::string>();
            // The keys read with at() must be present, or it throws into the handler below; those
            // read with value() may be absent. The defaults -1 and 0 match the cases where Write
            // leaves the key out.
            entry.mainversion = item.value("mainversion", "");
            entry.bundlesversion = item.value("bundlesversion", "");
            entry.sequence = item.value("sequence", std::int64_t{-1});
            entry.published = item.value("published", "");
            entry.rollbackOf = item.value("rollbackOf", 0);
            for (const auto& [file, sha] : item.at("files").items()) entry.files[file] = sha.get<std::string>();
            history.entries.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        throw PublishError("the release history " + path + " does not read: " + e.what());
    }
    return history;
}

std::vector<std::string> ReleaseHistory::AppVersions(const std::string& tree) {
    std::vector<std::string> versions;
    std::error_code error;
    // Given an error code, the iterator over a missing folder is simply at its end, so the list
    // comes back empty and nothing is thrown.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(tree) / "releases", error)) {
        const std::string name = entry.path().filename().string();
        // The name must be longer than the 8 characters of history_ and the 5 of .json together:
        // history_1.2.json has 16, so the 3 from position 8 give 1.2, while history_.json has just
        // 13 and is passed over.
        if (entry.is_regular_file() && name.rfind("history_", 0) == 0 && name.size() > 13 &&
            name.substr(name.size() - 5) == ".json")
            versions.push_back(name.substr(8, name.size() - 13));
    }
    return versions;
}

void ReleaseHistory::Write(const std::string& tree) const {
    ordered_json list = ordered_json::array();
    for (const HistoryEntry& e : entries) {
        ordered_json item = {{"number", e.number},         {"version", e.version},
                             {"mainversion", e.mainversion}, {"bundlesversion", e.bundlesversion},
                             {"published", e.published}};
        if (e.sequence >= 0) item["sequence"] = e.sequence;
        if (e.rollbackOf > 0) item["rollbackOf"] = e.rollbackOf;
        item["files"] = e.files;
        list.push_back(std::move(item));
    }
    const std::string text = ordered_json{{"appVersion", appVersion}, {"releases", list}}.dump(2) + "\n";
    WriteFile(HistoryPath(tree, appVersion), Bytes(text.begin(), text.end()));
}

int ReleaseHistory::Add(const std::string& tree, HistoryEntry entry, const ContentTree& content) {
    // Counts on from the last entry, so the vector has to stay oldest first.
    entry.number = entries.empty() ? 1 : entries.back().number + 1;
    // A rollback passes a copy of the restored entry, whose old file map must not mix with the new
    // one.
    entry.files.clear();
    for (const auto& [path, bytes] : content.Files()) {
        entry.files[path] = Sha256Hex(bytes);
        if (Overwritten(path)) WriteFile(SavedPath(tree, appVersion, entry.number, path), bytes);
    }
    // The copies are on disk before the record names them, so if one cannot be written the history
    // file still lists just the earlier publications.
    entries.push_back(entry);
    Write(tree);
    return entry.number;
}

ContentTree ReleaseHistory::Files(const std::string& tree, const HistoryEntry& entry) const {
    ContentTree content;
    for (const auto& [path, sha] : entry.files) {
        const std::string from =
            Overwritten(path) ? SavedPath(tree, appVersion, entry.number, path) : Files::SafeJoin(tree, path);
        if (!Files::FileExists(from))
            throw PublishError("release " + std::to_string(entry.number) + " (" + entry.version + ") cannot be restored: " +
                               from + " is gone");
        Bytes bytes = Files::ReadAllBytes(from);
        // Catches a versioned file rewritten under its old name as well as a damaged copy. The
        // content is returned only when every file matches.
        if (Sha256Hex(bytes) != sha)
            throw PublishError("release " + std::to_string(entry.number) + " (" + entry.version +
                               ") cannot be restored: " + from + " has changed since it was published");
        content.Add(path, std::move(bytes));
    }
    return content;
}

std::optional<std::int64_t> TreeSequence(const std::string& tree, const std::string& appVersion) {
    const std::string path = Files::SafeJoin(tree, "GameConf/release_" + appVersion + ".json");
    // Rollback takes a missing index to mean an unsigned tree, so one that exists but does not
    // parse has to throw and not look the same.
    if (!Files::FileExists(path)) return std::nullopt;
    try {
        const Bytes bytes = Files::ReadAllBytes(path);
        const auto index = nlohmann::json::parse(bytes.begin(), bytes.end());
        return index.at("sequence").get<std::int64_t>();
    } catch (const std::exception& e) {
        throw PublishError("the tree's release index " + path + " does not read, so its sequence is unknown: " + e.what());
    }
}

std::string PublicationTime() {
    std::time_t when = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        // strtoll reports overflow through errno but does not clear it, and end shows any trailing
        // text: 86400 gives 1970-01-02T00:00:00Z, while 86400s is refused. An empty variable
        // counts as unset.
        errno = 0;
        const long long value = std::strtoll(epoch, &end, 10);
        if (errno != 0 || *end != '\0' || value < 0)
            throw PublishError(std::string("SOURCE_DATE_EPOCH must be seconds since 1970, not \"") + epoch + "\"");
        when = static_cast<std::time_t>(value);
    }
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace bs::publish
