/*
 * Merges extra assembly names into the runtime's defaults; the JSON file carries the extras alone,
 * so a package read back gets its defaults from the running program, through the same merge.
 */
#include "player/publish/ahead_of_time_list.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/hot_update.h"

namespace bs::publish {

std::vector<std::string> AheadOfTimeAssemblies(const std::vector<std::string>& extra) {
    std::vector<std::string> names = HotUpdateRuntime::DefaultAheadOfTimeAssemblies();
    // A game may list thousands: each is looked up once, not against all before it.
    // Reserved first, so the defaults' views stay valid.
    names.reserve(names.size() + extra.size());
    std::unordered_set<std::string_view> seen(names.begin(), names.end());
    // Views added here point into extra, which outlives the loop, not into names. With defaults
    // {A} and extra {B, A, B}, only the first B is appended and the result is {A, B}.
    for (const std::string& name : extra)
        if (seen.insert(name).second) names.push_back(name);
    return names;
}

Bytes AheadOfTimeListFile(const std::vector<std::string>& extra) {
    const std::string text = nlohmann::json(extra).dump(2) + "\n";
    return Bytes(text.begin(), text.end());
}

std::vector<std::string> PackageAheadOfTimeAssemblies(const std::string& packageFolder) {
    const std::string path = packageFolder + "/Android/" + kAheadOfTimeListFile;
    if (!Files::FileExists(path)) return AheadOfTimeAssemblies({});
    const Bytes bytes = Files::ReadAllBytes(path);
    const nlohmann::json list = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // Broken JSON was parsed into a discarded value, which is no array and so raises here too; an
    // empty array passes and gives just the defaults.
    if (!list.is_array() || !std::all_of(list.begin(), list.end(), [](const auto& name) { return name.is_string(); }))
        throw Error(path + " must hold a JSON array of assembly names");
    return AheadOfTimeAssemblies(list.get<std::vector<std::string>>());
}

}  // namespace bs::publish
