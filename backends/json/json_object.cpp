/*
 * Parses a text that must be a single JSON object, noting its top-level keys in document order on
 * the way, and reports bad syntax and other kinds of value alike as an Error that starts with the
 * context.
 */
#include "backends/json/json_object.h"

#include <unordered_set>

#include "platform/error.h"

namespace bs::json_detail {

std::string Prefix(std::string_view context) {
    return context.empty() ? std::string() : std::string(context) + ": ";
}

const char* KindName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a text";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        default: return "not a value";
    }
}

ParsedObject ParseObject(std::string_view text, std::string_view context) {
    ParsedObject parsed;
    std::unordered_set<std::string> seen;
    auto listKeys = [&](int depth, Json::parse_event_t event, Json& value) {
        if (event == Json::parse_event_t::key && depth == 1) {
            const auto& key = value.get_ref<const std::string&>();
            // Depth 1 means a key of the outermost object. For {"b":1,"a":{"c":2},"b":3} the list
            // is b, a, while members holds 3 for b.
            if (seen.insert(key).second) parsed.keys.push_back(key);
        }
        // False would discard the parsed element.
        return true;
    };
    try {
        parsed.members = Json::parse(text.begin(), text.end(), listKeys);
    } catch (const Json::exception& e) {
        throw Error(Prefix(context) + "text is not a JSON object: " + e.what());
    }
    // Valid JSON such as [1,2] gets this far and is refused here.
    if (!parsed.members.is_object())
        throw Error(Prefix(context) + "text is not a JSON object but " + KindName(parsed.members));
    return parsed;
}

}  // namespace bs::json_detail
