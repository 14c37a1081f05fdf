#pragma once
// A JSON object read from a file of a content tree, for the steps of publishing that look
// at what an earlier publication left there.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace bs::publish {

// The file's JSON object; nothing when it is missing, unreadable, not JSON or not an
// object: an earlier tree is only a hint, never a reason to fail.
std::optional<nlohmann::json> ReadJsonObject(const std::string& path);

}  // namespace bs::publish
