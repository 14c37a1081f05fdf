/*
 * Reads and parses a JSON file, turning a failure into nullopt so that callers have a single
 * absent case to handle.
 */
#include "player/publish/json_file.h"

#include <exception>

#include "platform/files.h"

namespace bs::publish {

std::optional<nlohmann::json> ReadJsonObject(const std::string& path) {
    try {
        if (!Files::FileExists(path)) return std::nullopt;
        const Bytes text = Files::ReadAllBytes(path);
        // Broken JSON gives a discarded value here rather than an exception; valid JSON such as
        // [1] is dropped by the object test.
        auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        if (document.is_discarded() || !document.is_object()) return std::nullopt;
        return document;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace bs::publish
