#pragma once
// Resolves {"asset": path} fields of a bundle's templates: the entry at that path is
// decoded as a picture (pivot at the centre) the first time it is asked for, and the
// same Picture is handed out from then on.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "backends/zip/zip_archive.h"
#include "platform/picture.h"
#include "platform/template.h"

namespace bs {

class BundleAssetResolver : public AssetResolver {
public:
    // Weak, so the archive goes when its bundle is unloaded even while templates (which
    // hold this resolver) live on; pictures decoded before that stay available.
    explicit BundleAssetResolver(std::weak_ptr<const ZipArchive> archive) : archive_(std::move(archive)) {}

    // nullptr when the path names no entry, or (with an error logged) when the entry
    // cannot be read or is not a decodable picture.
    std::shared_ptr<Asset> Resolve(std::string_view path) override;

private:
    std::weak_ptr<const ZipArchive> archive_;
    std::map<std::string, std::shared_ptr<Picture>, std::less<>> pictures_;
};

}  // namespace bs
