#include "backends/json/json_object.h"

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

Json ParseObject(std::string_view text, std::string_view context) {
    Json document;
    try {
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw Error(Prefix(context) + "text is not a JSON object: " + e.what());
    }
    if (!document.is_object())
        throw Error(Prefix(context) + "text is not a JSON object but " + KindName(document));
    return document;
}

}  // namespace bs::json_detail
