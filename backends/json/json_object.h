#pragma once
// Parsing shared by the record reader and the dictionary reader: the text must be one
// JSON object. Members are held in a sorted map, so parsing stays linear in the text
// (an insertion-ordered object looks each key up linearly, quadratic for a manifest of
// many entries); the top-level keys are also listed in document order, so "the first
// key" means what a reader of the text sees first.
//
// A key given twice keeps its first place in that order and its last value: the rule
// the readers have always had, and the one most JSON readers follow.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace bs::json_detail {

using Json = nlohmann::json;

struct ParsedObject {
    Json members;
    // Each top-level key once, in the order of its first appearance.
    std::vector<std::string> keys;
};

ParsedObject ParseObject(std::string_view text, std::string_view context);
// "context: " or nothing, to start a message.
std::string Prefix(std::string_view context);
// "object", "array", "text", ... for messages.
const char* KindName(const Json& value);

}  // namespace bs::json_detail
