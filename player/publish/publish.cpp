#include "player/publish/publish.h"

#include "player/publish/cache_rules_files.h"
#include "player/publish/patches.h"
#include "player/publish/publication.h"
#include "player/publish/publish_file.h"
#include "player/publish/release_signing.h"
#include "player/publish/update_hint.h"

namespace bs::publish {

PublishSummary Publish(const PublishOptions& options) {
    const std::string fileName =
        options.publishFile.empty() ? options.sourceFolder + "/publish.json" : options.publishFile;
    const PublishFile file = PublishFile::Read(fileName);
    Publication release = BuildPublication(file, options.sourceFolder, options.cdn);
    // Before signing: the signed index covers the patches and their index.
    const std::string patchIndex = AddPatches(
        release, {options.outputFolder, options.previousTrees,
                  options.patchVersions >= 0 ? options.patchVersions : file.patchVersions});
    if (!options.signingKey.empty()) {
        ReleaseStamp stamp{options.sequence >= 0 ? options.sequence : file.sequence,
                           options.published.empty() ? file.published : options.published};
        SignRelease(release, ReadPrivateKey(options.signingKey), stamp);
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
    WriteCacheRules(options.outputFolder);
    if (!options.packageFolder.empty())
        summary.package = release.package.Write(options.packageFolder, {release.packageManifestPath});
    summary.notes = release.notes;
    return summary;
}

}  // namespace bs::publish
