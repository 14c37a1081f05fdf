/*
 * Serves pictures from a map by path and goes to the archive only on a miss. Failures are not
 * stored, so a bad path is tried again on each request.
 */
#include "backends/zip/bundle_asset_resolver.h"

#include "platform/log.h"

namespace bs {

std::shared_ptr<Asset> BundleAssetResolver::Resolve(std::string_view path) {
    if (auto it = pictures_.find(path); it != pictures_.end()) return it->second;
    // Held as a shared pointer until the return, so the archive cannot go away during the read.
    auto archive = archive_.lock();
    if (!archive) return nullptr;
    std::optional<Bytes> bytes;
    try {
        bytes = archive->Read(path);
    } catch (const std::exception& e) {
        Log::Error(std::string("Bundle asset: ") + e.what());
        return nullptr;
    }
    if (!bytes) return nullptr;
    auto texture = std::make_shared<Texture>(0, 0);
    std::string why;
    if (!texture->LoadImage(*bytes, &why)) {
        Log::Error("Bundle asset '" + std::string(path) + "' is not a decodable picture: " + why);
        return nullptr;
    }
    auto picture = Picture::FromTexture(std::move(texture), {0.5f, 0.5f});
    pictures_.emplace(std::string(path), picture);
    return picture;
}

}  // namespace bs
