#include "player/serve/request_path.h"

#include <algorithm>

namespace bs::serve {

std::optional<std::filesystem::path> MapRequestPath(const std::filesystem::path& root, std::string_view requestPath) {
    std::filesystem::path file = root;
    std::size_t start = 0;
    while (start <= requestPath.size()) {
        std::size_t end = requestPath.find('/', start);
        if (end == std::string_view::npos) end = requestPath.size();
        const std::string_view part = requestPath.substr(start, end - start);
        if (part == ".." || part.find('\\') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (!part.empty() && part != ".") file /= std::string(part);
        start = end + 1;
    }
    // Links are followed as the file system would follow them when the file is read.
    std::error_code error;
    const std::filesystem::path realRoot = std::filesystem::weakly_canonical(root, error);
    if (error) return std::nullopt;
    const std::filesystem::path realFile = std::filesystem::weakly_canonical(file, error);
    if (error) return std::nullopt;
    auto [rootEnd, fileAt] = std::mismatch(realRoot.begin(), realRoot.end(), realFile.begin(), realFile.end());
    if (rootEnd != realRoot.end()) return std::nullopt;
    return file;
}

}  // namespace bs::serve
