/*
 * Judges an address against the content server's address. Both are split by Parse into scheme and
 * rest; the schemes must agree, and for file addresses the path must also lie under the folder
 * that FolderOf takes from the server's address. The path is compared as text and the file system
 * is not consulted.
 */
#include "fetch/remote_address.h"

#include <algorithm>
#include <cctype>

namespace bs {
namespace {

struct Parsed {
    std::string scheme;     // lower case; "file" for a plain path
    // Views the caller's string, so a Parsed must not outlive the address it came from.
    std::string_view rest;  // after "scheme://", or the plain path
};

Parsed Parse(std::string_view address) {
    const auto at = address.find("://");
    if (at == std::string_view::npos) return {"file", address};
    std::string scheme(address.substr(0, at));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return {scheme, address.substr(at + 3)};
}

bool HasDotSegment(std::string_view path) {
    std::size_t start = 0;
    // The bound includes path.size() so that the segment after a final slash is looked at too; the
    // last pass sets start to size + 1 and ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

// The folder a file address names: its path, up to and with its last "/".
std::string_view FolderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

}  // namespace

AddressVerdict CheckRemoteAddress(std::string_view address, std::string_view contentServer) {
    const Parsed remote = Parse(address);
    const Parsed base = Parse(contentServer);
    if (remote.scheme != base.scheme)
        return {false, "scheme \"" + remote.scheme + "\" is not the content server's \"" + base.scheme + "\""};
    if (remote.scheme != "file") return {true, {}};

    const std::string_view path = remote.rest;
    if (path.empty() || path.front() != '/') return {false, "a file address must be an absolute path"};
    if (path.find('%') != std::string_view::npos) return {false, "a file address may not carry percent escapes"};
    if (HasDotSegment(path)) return {false, "a file address may not name \".\" or \"..\""};
    std::string_view folder = FolderOf(base.rest);
    if (folder.empty() || folder.front() != '/') return {false, "the content server has no folder of its own"};
    // The folder keeps its final slash, so the prefix ends at a segment border:
    // "/srv/game/index.json" gives "/srv/game/", which "/srv/game2/a" does not match.
    if (!path.starts_with(folder)) return {false, "outside the content server's folder"};
    return {true, {}};
}

}  // namespace bs
