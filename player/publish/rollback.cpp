/*
 * Makes an earlier release current again by writing its recorded files back over the tree.
 * Rollback picks the history entry, collects its files, signs a new index when a key is given,
 * writes the tree and then records itself as a further history entry. The checks on the release,
 * its files and the key all run before the first write, so a missing file leaves the tree as it
 * was.
 */
#include "player/publish/rollback.h"

#include "fetch/release_index.h"
#include "player/publish/publication.h"
#include "player/publish/publish.h"
#include "player/publish/publish_error.h"
#include "player/publish/release_signing.h"

namespace bs::publish {

std::string TreeAppVersion(const std::string& tree, const std::string& given) {
    // Not compared with the tree here; a version without a history fails later, in Rollback's
    // search.
    if (!given.empty()) return given;
    const std::vector<std::string> versions = ReleaseHistory::AppVersions(tree);
    if (versions.size() == 1) return versions.front();
    if (versions.empty()) throw PublishError(tree + " keeps no release history: publish into it first");
    std::string list;
    for (const std::string& v : versions) list += (list.empty() ? "" : ", ") + v;
    throw PublishError(tree + " keeps the history of several application versions (" + list + "): pass --app-version");
}

RollbackSummary Rollback(const RollbackOptions& options) {
    const std::string appVersion = TreeAppVersion(options.treeFolder, options.appVersion);
    ReleaseHistory history = ReleaseHistory::Read(options.treeFolder, appVersion);
    const HistoryEntry* target = nullptr;
    std::string known;
    for (const HistoryEntry& entry : history.entries) {
        // The search runs on to the newest match: with 1.0.1, 1.0.2 and a rollback to 1.0.1 as
        // entries 1 to 3, asking for 1.0.1 takes entry 3.
        if (entry.version == options.version) target = &entry;
        if (known.find(entry.version) == std::string::npos) known += (known.empty() ? "" : ", ") + entry.version;
    }
    if (!target)
        throw PublishError("the tree's history holds no release " + options.version + " of application version " +
                           appVersion + " (it holds " + (known.empty() ? std::string("none") : known) + ")");
    // A copy, because Add appends to the vector that target points into and may move its entries.
    const HistoryEntry restored = *target;
    const bool signedTree = TreeSequence(options.treeFolder, appVersion).has_value();
    if (signedTree && options.signingKey.empty())
        throw PublishError("the tree is signed: a rollback needs --sign KEY to sign a new index with a higher sequence, "
                           "or every device that took the current one refuses the older");

    Publication release;
    release.appVersion = appVersion;
    release.configuration.version = restored.version;
    release.configurationPath = ConfigurationEntry(appVersion);
    release.manifestPath = ManifestEntry(restored.version);
    ContentTree files = history.Files(options.treeFolder, restored);
    // The old index carries the old sequence, so it and its signature are left out; SignRelease
    // makes new ones.
    for (const auto& [path, bytes] : files.Files())
        if (path != ReleaseIndexPath(appVersion) && path != ReleaseSignaturePath(appVersion)) release.content.Add(path, bytes);
    std::int64_t sequence = -1;
    std::string published = options.published.empty() ? PublicationTime() : options.published;
    if (!options.signingKey.empty()) {
        sequence = NextSequence(options.treeFolder, appVersion, options.sequence);
        SignRelease(release, ReadPrivateKey(options.signingKey), {sequence, published});
    }
    std::vector<std::string> last = {release.manifestPath, release.configurationPath};
    if (!release.indexPath.empty()) {
        last.push_back(release.indexPath);
        last.push_back(release.signaturePath);
    }
    RollbackSummary summary;
    summary.restored = restored;
    summary.written = release.content.Write(options.treeFolder, last);
    // The copy keeps the restored version fields, while Add replaces the number and the files.
    // Recording comes after the write, so a write that throws leaves no entry.
    HistoryEntry entry = restored;
    entry.sequence = sequence;
    entry.published = published;
    entry.rollbackOf = restored.number;
    summary.number = history.Add(options.treeFolder, entry, release.content);
    return summary;
}

}  // namespace bs::publish
