#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/template.h"

namespace bs {

struct Template::Data {
    std::string name;
    std::string rootName;
    // Array of object nodes: one for an object template, several for a scene.
    nlohmann::json roots = nlohmann::json::array();
    std::shared_ptr<AssetResolver> assets;
    // Copies of live objects refer to objects outside the copied tree and to assets
    // they already hold through these tables.
    std::vector<Ref<Object>> externals;
    std::vector<std::shared_ptr<Asset>> heldAssets;
    Template::InstantiationHook instantiated;
};

}  // namespace bs
