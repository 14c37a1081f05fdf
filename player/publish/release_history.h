#pragma once
// The tree's release history, kept in the tree by publish and rollback:
//   releases/history_<appVersion>.json   every publication, oldest first
//   releases/<appVersion>/<n>/...        the files a later publication overwrites
//                                        (configuration, base bundle, pictures, ...),
//                                        as publication n wrote them
// Versioned files and manifests carry their version in their names and stay in the tree,
// so a rollback takes them where they are. docs/publishing.md describes the files.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "player/publish/content_tree.h"

namespace bs::publish {

struct HistoryEntry {
    int number = 0;  // 1, 2, ... in the order published
    std::string version;
    std::string mainversion;
    std::string bundlesversion;
    std::int64_t sequence = -1;  // of a signed release; -1 unsigned
    std::string published;       // YYYY-MM-DDTHH:MM:SSZ
    int rollbackOf = 0;          // a rollback: the number it restored; 0 for a publication
    // Every file of the publication by its path in the tree, with its SHA-256.
    std::map<std::string, std::string> files;
};

struct ReleaseHistory {
    std::string appVersion;
    std::vector<HistoryEntry> entries;

    // Raises PublishError for a history file that does not read; none is an empty one.
    static ReleaseHistory Read(const std::string& treeFolder, const std::string& appVersion);
    // The application versions the tree keeps a history of.
    static std::vector<std::string> AppVersions(const std::string& treeFolder);
    void Write(const std::string& treeFolder) const;
    // Adds the entry of a publication or rollback of `content`, saving the files that
    // carry no version in their names; returns its number.
    int Add(const std::string& treeFolder, HistoryEntry entry, const ContentTree& content);
    // The files of entry n as the tree and the saved copies hold them; raises
    // PublishError when one is gone or changed.
    ContentTree Files(const std::string& treeFolder, const HistoryEntry& entry) const;
};

// The highest sequence of the tree's signed index of appVersion; std::nullopt when the
// tree holds none.
std::optional<std::int64_t> TreeSequence(const std::string& treeFolder, const std::string& appVersion);

// Now (or SOURCE_DATE_EPOCH, for reproducible trees) as YYYY-MM-DDTHH:MM:SSZ.
std::string PublicationTime();

}  // namespace bs::publish
