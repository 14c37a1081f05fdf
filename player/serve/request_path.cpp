/*
 * Rebuilds a request path segment by segment, so "/a//./b/" becomes "a/b", and refuses it whole at
 * the first forbidden segment.
 */
#include "player/serve/request_path.h"

namespace bs::serve {

std::optional<std::string> RelativeRequestPath(std::string_view requestPath) {
    std::string relative;
    std::size_t start = 0;
    // `<=` lets a final empty segment through; its end is the size, so the next start passes it
    // and the loop ends.
    while (start <= requestPath.size()) {
        std::size_t end = requestPath.find('/', start);
        if (end == std::string_view::npos) end = requestPath.size();
        const std::string_view part = requestPath.substr(start, end - start);
        if (part == ".." || part.find('\\') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!relative.empty()) relative += '/';
            relative += part;
        }
        start = end + 1;
    }
    return relative;
}

}  // namespace bs::serve
