/*
 * Turns calls into JSON lines and host lines back into messages, keeping no state between lines; a
 * malformed host line comes back as a reason, not an exception.
 */
#include "backends/host_process/host_lines.h"

#include <nlohmann/json.hpp>

namespace bs {

std::string HostCallLine(std::string_view call, std::optional<std::int32_t> code, std::string_view data) {
    nlohmann::ordered_json line;
    line["call"] = call;
    if (code) line["code"] = *code;
    line["data"] = data;
    // Indent -1 puts the object on one line and dump escapes line feeds inside data, so the one
    // appended here is the only one.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

ParsedHostLine ParseHostLine(std::string_view line) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded()) return {std::nullopt, "not JSON"};
    if (!json.is_object()) return {std::nullopt, "not a JSON object"};
    HostMessage message;
    for (auto [key, field] : {std::pair{"object", &message.object}, std::pair{"method", &message.method},
                              std::pair{"data", &message.data}}) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string()) return {std::nullopt, std::string("no text \"") + key + "\""};
        *field = it->get<std::string>();
    }
    // Empty data is accepted; only the two names must hold text.
    if (message.object.empty() || message.method.empty()) return {std::nullopt, "an empty object or method name"};
    return {std::move(message), {}};
}

}  // namespace bs
