/*
 * Decides from the shape of a request path whether a cache may keep the file for a year or must
 * ask again on every use. CacheControlFor answers for one path, and HeadersFile applies it to each
 * path of a list. NginxSnippet states its rules separately, as regular expressions, so a change to
 * the path tests needs a matching one there. Only the text of a path is looked at; no file is
 * opened.
 */
#include "player/serve/cache_rules.h"

namespace bs::serve {

namespace {

// Empty text passes, so callers make sure of the length themselves.
bool IsLowerHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The path's segments, empty ones (repeated slashes) dropped.
std::vector<std::string_view> Segments(std::string_view path) {
    // The parts are views into path and hold only as long as its text does.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // For "a/" start goes 0, 2, 3: the empty piece at 2 is dropped, and 3 is past the size and
    // ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool IsPatchPath(std::string_view requestPath) {
    const std::vector<std::string_view> parts = Segments(requestPath);
    // HotUpdate takes a patch only directly inside it, StreamingAssets at any depth; two parts at
    // least mean the last one is a file name and not the folder itself.
    const bool placed = (parts.size() == 2 && parts[0] == "HotUpdate") ||
                        (parts.size() >= 2 && parts[0] == "StreamingAssets");
    if (!placed) return false;
    std::string_view name = parts.back();
    constexpr std::string_view kSuffix = ".patch";
    constexpr std::string_view kFrom = "_from_";
    constexpr std::size_t kDigits = 32;
    // NAME _ DIGEST _from_ DIGEST .patch, NAME not empty
    if (!name.ends_with(kSuffix)) return false;
    name.remove_suffix(kSuffix.size());
    // Keeps the subtractions below from wrapping around. The shortest name has 1 + 1 + 32 + 6 + 32
    // = 72 characters: its separator is then at 1, the first digest at 2, "_from_" at 34 and the
    // second digest at 40.
    if (name.size() < 1 + 1 + kDigits + kFrom.size() + kDigits) return false;
    const std::string_view from = name.substr(name.size() - kDigits);
    const std::string_view cut = name.substr(name.size() - kDigits - kFrom.size(), kFrom.size());
    const std::string_view to = name.substr(name.size() - kDigits - kFrom.size() - kDigits, kDigits);
    const char separator = name[name.size() - kDigits - kFrom.size() - kDigits - 1];
    return cut == kFrom && separator == '_' && IsLowerHex(from) && IsLowerHex(to);
}

bool IsVersionedPath(std::string_view requestPath) {
    if (IsPatchPath(requestPath)) return true;
    const std::vector<std::string_view> parts = Segments(requestPath);
    if (parts.size() != 2 || parts[0] != "HotUpdate") return false;
    std::string_view name = parts[1];
    constexpr std::string_view kSuffix = ".bytes";
    if (!name.ends_with(kSuffix)) return false;
    name.remove_suffix(kSuffix.size());
    const auto lastCut = name.rfind('_');
    if (lastCut == std::string_view::npos || name.size() - lastCut - 1 != 32) return false;
    // Only the first and last separators count, so the name between them may hold more.
    // "1.0_code_DIGEST" has its cuts at 3 and 8 and passes; "1.0_DIGEST" has a single cut, and
    // "1.0__DIGEST" has cuts at 3 and 4, so both are refused.
    const auto firstCut = name.find('_');
    // A version, a name and the digest: two separators at least, none of the parts empty.
    if (firstCut == 0 || firstCut == lastCut || lastCut == firstCut + 1) return false;
    return IsLowerHex(name.substr(lastCut + 1));
}

const char* CacheControlFor(std::string_view requestPath) {
    return IsVersionedPath(requestPath) ? kImmutable : kRevalidate;
}

std::string HeadersFile(const std::vector<std::string>& relativePaths) {
    std::string text =
        "# Cache rules of this content tree, written by bootshell publish.\n"
        "# Versioned hot-update files and patches never change: kept for a year. Everything else\n"
        "# changes with a release under the same name: revalidated on every use.\n";
    // The slash is added here, so the paths are expected without a leading one.
    for (const std::string& path : relativePaths) {
        text += "/" + path + "\n";
        text += std::string("  Cache-Control: ") + CacheControlFor(path) + "\n";
    }
    return text;
}

// nginx takes the first regular-expression location that matches, in file order, so the two
// year-long rules must stay above the last one, which matches their paths too. The expressions are
// quoted because they contain braces, which nginx would otherwise read as the start of a block.
std::string NginxSnippet() {
    // Regular-expression locations only: a server block that already has `location /`
    // (or any prefix location) takes them without a "duplicate location" error, and for
    // the tree's paths they win over its prefix locations.
    return std::string(
               "# Cache rules of a bootshell content tree, written by bootshell publish.\n"
               "# Include it in the server block whose root is the tree, by its absolute path\n"
               "# (nginx reads a relative include from its own configuration folder):\n"
               "#     include /srv/game/nginx_cache_rules.conf;\n"
               "# Versioned hot-update files never change: kept for a year.\n"
               "location ~ \"^/+HotUpdate/[^/]+_[^/_]+_[0-9a-f]{32}\\.bytes$\" {\n"
               "    add_header Cache-Control \"") +
           kImmutable +
           "\";\n"
           "}\n"
           "# Patches, named by the digests they go from and to, never change either.\n"
           "location ~ \"^/+(HotUpdate|StreamingAssets(/[^/]+)*)/[^/]+_[0-9a-f]{32}_from_[0-9a-f]{32}\\.patch$\" {\n"
           "    add_header Cache-Control \"" +
           kImmutable +
           "\";\n"
           "}\n"
           "# The configuration, the manifest, the release index, the bundles and the pictures\n"
           "# keep their names across releases: revalidated on every use (ETag).\n"
           "location ~ \"^/+(GameConf|HotUpdate|StreamingAssets)/\" {\n"
           "    add_header Cache-Control \"" +
           kRevalidate +
           "\";\n"
           "}\n";
}

}  // namespace bs::serve
