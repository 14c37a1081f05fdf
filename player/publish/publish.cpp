#include "player/publish/publish.h"

#include "player/publish/cache_rules_files.h"
#include "player/publish/patches.h"
#include "player/publish/publication.h"
#include "player/publish/publish_error.h"
#include "player/publish/publish_file.h"
#include "player/publish/release_history.h"
#include "player/publish/release_signing.h"
#include "player/publish/update_hint.h"

namespace bs::publish {

std::int64_t NextSequence(const std::string& treeFolder, const std::string& appVersion, std::int64_t wanted) {
    const std::optional<std::int64_t> current = TreeSequence(treeFolder, appVersion);
    if (wanted < 0) return current ? *current + 1 : 1;
    if (current && wanted <= *current)
        throw PublishError("sequence " + std::to_string(wanted) + " is not higher than the tree's current sequence " +
                           std::to_string(*current) + ": every device that took " + std::to_string(*current) +
                           " would refuse it; leave the sequence out to take " + std::to_string(*current + 1));
    return wanted;
}

PublishSummary Publish(const PublishOptions& options) {
    const std::string fileName =
        options.publishFile.empty() ? options.sourceFolder + "/publish.json" : options.publishFile;
    const PublishFile file = PublishFile::Read(fileName);
    Publication release = BuildPublication(file, options.sourceFolder, options.cdn);
    // Before signing: the signed index covers the patches and their index.
    const std::string patchIndex = AddPatches(
        release, {options.outputFolder, options.previousTrees,
                  options.patchVersions >= 0 ? options.patchVersions : file.patchVersions});
    std::string published = options.published.empty() ? file.published : options.published;
    if (published.empty()) published = PublicationTime();
    ReleaseHistory history = ReleaseHistory::Read(options.outputFolder, file.appVersion);
    std::int64_t sequence = -1;
    if (!options.signingKey.empty()) {
        sequence = NextSequence(options.outputFolder, file.appVersion, options.sequence >= 0 ? options.sequence : file.sequence);
        SignRelease(release, ReadPrivateKey(options.signingKey), {sequence, published});
    }
    PublishSummary summary;
    // Read before writing: the advice compares with the release the folder held.
    if (auto hint = UpdateHint(options.outputFolder, release)) summary.hints.push_back(*hint);
    // The configuration names the manifest, which names the files: written in the
    // opposite order, a server serving the folder meanwhile never points at a file
    // that is not there yet. The index, which names them all, comes after them, and its
    // signature last: a device that reads the index before its signature is replaced
    // refuses the pair and starts nothing.
    std::vector<std::string> last = {release.manifestPath, release.configurationPath};
    if (!patchIndex.empty()) last.insert(last.begin(), patchIndex);  // it names patches written before it
    if (!release.indexPath.empty()) {
        last.push_back(release.indexPath);
        last.push_back(release.signaturePath);
    }
    summary.content = release.content.Write(options.outputFolder, last);
    const HotUpdateData& c = release.configuration;
    history.Add(options.outputFolder,
                {0, c.version.value_or(""), c.mainversion.value_or(""), c.bundlesversion.value_or(""), sequence,
                 published, 0, {}},
                release.content);
    WriteCacheRules(options.outputFolder);
    if (!options.packageFolder.empty())
        summary.package = release.package.Write(options.packageFolder, {release.packageManifestPath});
    summary.notes = release.notes;
    return summary;
}

}  // namespace bs::publish
