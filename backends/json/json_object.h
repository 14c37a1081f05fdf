#pragma once
// Parsing shared by the record reader and the dictionary reader: the text must be one
// JSON object, with its members in document order so "the first key" means what a
// reader of the text sees first.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace bs::json_detail {

using Json = nlohmann::ordered_json;

Json ParseObject(std::string_view text, std::string_view context);
// "context: " or nothing, to start a message.
std::string Prefix(std::string_view context);
// "object", "array", "text", ... for messages.
const char* KindName(const Json& value);

}  // namespace bs::json_detail
