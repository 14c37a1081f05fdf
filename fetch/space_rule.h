#pragma once
// What may go when the data folder is full. Every release adds its hot-update copies
// and nothing else removes them, so a phone that updates every week fills up. When a
// write fails for lack of space, the shell removes copies it no longer needs and tries
// that write once more. The rule, which nothing else decides:
//   - Only versioned hot-update copies are candidates: "<version>_<...>.bytes", as
//     publish names them, and what their downloads leave beside them (".part",
//     ".part.resume"). Pictures, bundles, the settings store, the lock and every other
//     file of the folder always stay.
//   - A copy of a kept version never goes. KeptVersions gives them: the current
//     configuration's `version` and `mainversion`; a rollback snapshot or a patch base,
//     once the shell keeps one, is added there and is safe the same way.
//   - A file the current boot uses never goes, whatever version its name carries.
//   - The oldest (by modification time) go first, and only as many as the write needs;
//     when what it needs is not known, every candidate goes.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bs {

struct StoredFile {
    std::string name;
    std::uint64_t bytes = 0;
    std::int64_t modified = 0;  // any monotonic unit: only the order counts
};

struct SpaceKeep {
    std::set<std::string> versions;
    std::set<std::string> inUse;
};

// The versions whose copies stay: `version` and `mainversion` when present and not empty.
std::set<std::string> KeptVersions(const std::optional<std::string>& version,
                                   const std::optional<std::string>& mainversion);

// The version a versioned copy's name carries ("1.0.1" of "1.0.1_Game_ab12.bytes.part"),
// or nullopt for a file that is no versioned hot-update copy.
std::optional<std::string> CopyVersion(const std::string& name);

// The files to remove, in order: candidates oldest first (ties by name), as many as it
// takes for `neededBytes` to fit beside `freeBytes`; every candidate when neededBytes is 0.
std::vector<std::string> FilesToReclaim(std::vector<StoredFile> files, const SpaceKeep& keep,
                                        std::uint64_t freeBytes, std::uint64_t neededBytes);

// Applies the rule to a folder: removes what FilesToReclaim chooses and returns the
// names removed (none when nothing could go). A file that cannot be removed is skipped.
std::vector<std::string> ReclaimSpace(const std::string& folder, const SpaceKeep& keep, std::uint64_t neededBytes);

}  // namespace bs
