#include "backends/json/json_object.h"
#include "platform/error.h"
#include "platform/json.h"

namespace bs {

std::map<std::string, std::string> ReadJsonDictionary(std::string_view text) { return ReadJsonDictionary(text, {}); }

std::map<std::string, std::string> ReadJsonDictionary(std::string_view text, std::string_view context) {
    auto parsed = json_detail::ParseObject(text, context);
    // In document order, so the first member that is not a text is the one named.
    for (const std::string& key : parsed.keys) {
        const auto& value = parsed.members.find(key).value();
        if (!value.is_string())
            throw Error(json_detail::Prefix(context) + "member '" + key + "' must be a text, not " +
                        json_detail::KindName(value));
    }
    std::map<std::string, std::string> dictionary;
    // Both sorted by key: each insertion lands at the end, in constant time.
    for (auto& [key, value] : parsed.members.items())
        dictionary.emplace_hint(dictionary.end(), key, std::move(value.get_ref<std::string&>()));
    return dictionary;
}

}  // namespace bs
