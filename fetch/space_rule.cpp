/*
 * Picks and deletes old versioned copies from a folder to make room for a write. ReclaimSpace
 * lists the folder and its free bytes, hands both to FilesToReclaim, then deletes what that chose.
 * FilesToReclaim touches no disk: it works on the list alone, using CopyVersion to tell candidates
 * from other files.
 */
#include "fetch/space_rule.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/files.h"

namespace bs {

std::set<std::string> KeptVersions(const std::optional<std::string>& version,
                                   const std::optional<std::string>& mainversion) {
    std::set<std::string> kept;
    for (const auto& text : {version, mainversion})
        if (text && !text->empty()) kept.insert(*text);
    return kept;
}

std::optional<std::string> CopyVersion(const std::string& name) {
    const std::string part = ".part", sidecar = ".part.resume";
    std::string copy = name;
    if (copy.ends_with(sidecar)) copy.resize(copy.size() - sidecar.size());
    else if (copy.ends_with(part)) copy.resize(copy.size() - part.size());
    if (!copy.ends_with(".bytes")) return std::nullopt;
    // The first underscore ends the version, so later ones stay in the rest of the name; a leading
    // one would give an empty version and is refused.
    const auto cut = copy.find('_');
    if (cut == std::string::npos || cut == 0) return std::nullopt;
    return copy.substr(0, cut);
}

namespace {

// The copy a partial download or its sidecar belongs to.
std::string CopyOf(const std::string& name) {
    for (const std::string suffix : {".part.resume", ".part"})
        if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
    return name;
}

}  // namespace

std::vector<std::string> FilesToReclaim(std::vector<StoredFile> files, const SpaceKeep& keep,
                                        std::uint64_t freeBytes, std::uint64_t neededBytes) {
    std::erase_if(files, [&keep](const StoredFile& file) {
        const std::optional<std::string> version = CopyVersion(file.name);
        // inUse is matched by the finished copy's name, so an entry "1.0_a.bytes" also keeps
        // "1.0_a.bytes.part" and its sidecar.
        return !version || keep.versions.contains(*version) || keep.inUse.contains(CopyOf(file.name));
    });
    std::sort(files.begin(), files.end(), [](const StoredFile& a, const StoredFile& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
    });
    std::vector<std::string> chosen;
    std::uint64_t available = freeBytes;
    for (const StoredFile& file : files) {
        // Tested before each pick: with 10 free, 25 needed and sizes 8, 9, 5, the total goes 18,
        // 27 and the third file stays.
        if (neededBytes > 0 && available >= neededBytes) break;
        chosen.push_back(file.name);
        available += file.bytes;
    }
    return chosen;
}

std::vector<std::string> ReclaimSpace(const std::string& folder, const SpaceKeep& keep, std::uint64_t neededBytes) {
    std::vector<StoredFile> files;
    std::uint64_t freeBytes = 0;
    try {
        for (const Files::FileInfo& info : Files::ListFileInfo(folder))
            files.push_back({info.name, info.bytes, info.modified});
        freeBytes = Files::FreeBytes(folder);
    } catch (const Error&) {
        // Without both the listing and the free space, nothing is deleted.
        return {};
    }
    std::vector<std::string> removed;
    for (const std::string& name : FilesToReclaim(std::move(files), keep, freeBytes, neededBytes)) {
        try {
            Files::Delete(Files::Combine(folder, name));
            // Reached only after Delete returned, so a failed file goes unreported and the loop
            // moves on.
            removed.push_back(name);
        } catch (const Error&) {
        }
    }
    return removed;
}

}  // namespace bs
