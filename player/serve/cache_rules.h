#pragma once
// How long a CDN or browser may keep each file of a content tree. Versioned hot-update
// files (version + "_" + name + "_" + digest + ".bytes") and patches (named by the
// digests they go from and to) never change under their name and are kept for a year; everything else (the configuration, the manifest, the
// release index and its signature, the bundles, pictures and logo, whose names stay
// the same across releases) must be revalidated on every use, or devices keep booting
// an old release for as long as an edge keeps its copy.
#include <string>
#include <string_view>
#include <vector>

namespace bs::serve {

inline constexpr const char* kImmutable = "public, max-age=31536000, immutable";
inline constexpr const char* kRevalidate = "no-cache";

// The files publish writes beside the tree for static hosts and nginx.
inline constexpr const char* kHeadersFileName = "_headers";
inline constexpr const char* kNginxSnippetFileName = "nginx_cache_rules.conf";

// True for a versioned hot-update file: HotUpdate/VERSION_NAME_DIGEST.bytes with a
// 32-digit lowercase hexadecimal digest, and for a patch (IsPatchPath). Leading and
// repeated slashes are ignored.
bool IsVersionedPath(std::string_view requestPath);

// True for a patch: NAME_DIGEST_from_DIGEST.patch directly in HotUpdate/ or anywhere
// below StreamingAssets/, both digests 32 lowercase hexadecimal digits.
bool IsPatchPath(std::string_view requestPath);

// The Cache-Control value for a path of the tree.
const char* CacheControlFor(std::string_view requestPath);

// A "_headers" file (one block per path, "/PATH" then "  Cache-Control: VALUE").
std::string HeadersFile(const std::vector<std::string>& relativePaths);

// An nginx snippet with the same rules, to include in the server block of the tree.
std::string NginxSnippet();

}  // namespace bs::serve
