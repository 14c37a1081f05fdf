#pragma once
// Where a request path leads inside a served folder, as text: the folder itself is
// opened beneath its root (content_tree.h), never joined to this and resolved again.
#include <optional>
#include <string>
#include <string_view>

namespace bs::serve {

// The path below the served folder that a (percent-decoded) request path names, without
// a leading slash ("" for the folder itself). Repeated slashes are one separator and "."
// segments are dropped, so "//GameConf/x.json" names "GameConf/x.json", as the shell asks
// for it. std::nullopt for a path that would leave the folder: a ".." segment, a backslash
// or a NUL byte.
std::optional<std::string> RelativeRequestPath(std::string_view requestPath);

}  // namespace bs::serve
