#pragma once
// Where a request path leads inside a served folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace bs::serve {

// The file a (percent-decoded) request path names below root. Repeated slashes are
// one separator, so "//GameConf/x.json" names GameConf/x.json, as the shell asks for
// it. std::nullopt for a path that would leave root: a ".." segment, a backslash or a
// NUL byte, or a link inside root that points outside it.
std::optional<std::filesystem::path> MapRequestPath(const std::filesystem::path& root, std::string_view requestPath);

}  // namespace bs::serve
