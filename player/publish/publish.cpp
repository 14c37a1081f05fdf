#include "player/publish/publish.h"

#include "player/publish/publication.h"
#include "player/publish/publish_file.h"

namespace bs::publish {

PublishSummary Publish(const PublishOptions& options) {
    const std::string fileName =
        options.publishFile.empty() ? options.sourceFolder + "/publish.json" : options.publishFile;
    const Publication release = BuildPublication(PublishFile::Read(fileName), options.sourceFolder, options.cdn);
    PublishSummary summary;
    // The configuration names the manifest, which names the files: written in the
    // opposite order, a server serving the folder meanwhile never points at a file
    // that is not there yet.
    summary.content = release.content.Write(options.outputFolder, {release.manifestPath, release.configurationPath});
    if (!options.packageFolder.empty())
        summary.package = release.package.Write(options.packageFolder, {release.packageManifestPath});
    summary.notes = release.notes;
    return summary;
}

}  // namespace bs::publish
