/*
 * Compares a new release with the one still in the output folder and words advice when a new
 * version costs players more than the change needs. UpdateHint takes the old version from the
 * configuration, reads that version's manifest and compares digests key by key. It has to run
 * before the release is written there, or it would find the new configuration and say nothing.
 */
#include "player/publish/update_hint.h"

#include <set>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "player/publish/json_file.h"

namespace bs::publish {

namespace {

// A hint is optional, so an absent or malformed file gives no value instead of an exception.
std::optional<nlohmann::json> ReadJson(const std::string& folder, const std::string& relative) {
    try {
        return ReadJsonObject(Files::SafeJoin(folder, relative));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool IsMainAssemblyKey(const std::string& key) { return key.find("MainCode") != std::string::npos; }

}  // namespace

std::optional<std::string> UpdateHint(const std::string& outputFolder, const Publication& release) {
    const auto before = ReadJson(outputFolder, release.configurationPath);
    if (!before || !before->contains("version") || !(*before)["version"].is_string()) return std::nullopt;
    const std::string oldVersion = (*before)["version"].get<std::string>();
    const std::string newVersion = release.configuration.version.value_or("");
    if (oldVersion.empty() || oldVersion == newVersion) return std::nullopt;
    const auto oldManifest = ReadJson(outputFolder, "HotUpdate/dll_" + oldVersion + ".json");
    if (!oldManifest) return std::nullopt;

    std::set<std::string> differing;
    // Finds changed and added keys; the loop after it finds removed ones. contains is asked first
    // because operator[] on a const object needs the key to exist.
    for (const auto& [key, digest] : release.manifest)
        if (!oldManifest->contains(key) || (*oldManifest)[key] != digest) differing.insert(key);
    for (const auto& [key, digest] : oldManifest->items())
        if (!release.manifest.count(key)) differing.insert(key);

    const std::string cost = "a new version has every player download every hot-update file again";
    if (differing.empty())
        return "nothing changed since version " + oldVersion + ", yet " + cost + "; publish with version " +
               oldVersion + " to cost players nothing";
    if (differing.size() == 1 && IsMainAssemblyKey(*differing.begin())) {
        // MainCode.dll.bytes loses 6 characters and gives MainCode.dll. The subtraction cannot
        // wrap, as a key holding MainCode has at least 8.
        const std::string name = differing.begin()->substr(0, differing.begin()->size() - std::string(".bytes").size());
        return "only " + name + " changed since version " + oldVersion + ", yet " + cost +
               "; keep version " + oldVersion + " and set mainversion to " + newVersion +
               " so players download that one file (docs/shipping_an_update.md)";
    }
    return std::nullopt;
}

}  // namespace bs::publish
