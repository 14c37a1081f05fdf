#include "backends/json/json_object.h"
#include "platform/error.h"
#include "platform/json.h"

namespace bs {

std::map<std::string, std::string> ReadJsonDictionary(std::string_view text) { return ReadJsonDictionary(text, {}); }

std::map<std::string, std::string> ReadJsonDictionary(std::string_view text, std::string_view context) {
    auto document = json_detail::ParseObject(text, context);
    std::map<std::string, std::string> dictionary;
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!it.value().is_string()) {
            throw Error(json_detail::Prefix(context) + "member '" + it.key() + "' must be a text, not " +
                        json_detail::KindName(it.value()));
        }
        dictionary[it.key()] = it.value().get<std::string>();
    }
    return dictionary;
}

}  // namespace bs
