#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backends/zip/bundle_asset_resolver.h"
#include "backends/zip/zip_archive.h"
#include "platform/bundle.h"
#include "platform/game_object.h"

namespace bs {

// The roots made from a bundle's templates. Templates reach it weakly, so once the
// bundle is unloaded, instantiating one of its templates is no longer recorded.
struct BundleInstances {
    std::vector<Ref<GameObject>> roots;
    void Add(GameObject& root);
};

struct Bundle::Impl {
    std::shared_ptr<const ZipArchive> archive;
    std::shared_ptr<BundleAssetResolver> assets;
    std::shared_ptr<BundleInstances> instances;
    std::map<std::string, std::shared_ptr<const Template>, std::less<>> templates;
};

}  // namespace bs
