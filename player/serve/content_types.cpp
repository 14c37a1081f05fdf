/*
 * Picks a Content-Type from the last extension in a file name. The name is cut down to its
 * extension, lower-cased and compared with each key of a fixed table; a name without a listed
 * extension gets "text/plain". The result points at a string literal, so the caller neither frees
 * it nor has to copy it to keep it.
 */
#include "player/serve/content_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace bs::serve {

const char* ContentTypeOf(std::string_view fileName) {
    // The count is written by hand and must move with the entries: one too many does not compile,
    // and a count too high leaves an empty key with a null type, which a name ending in a dot
    // would match.
    static constexpr std::array<std::pair<std::string_view, const char*>, 46> kTypes{{
        {"json", "application/json"},
        {"bytes", "application/octet-stream"},
        {"bundle", "application/octet-stream"},
        {"sig", "application/octet-stream"},
        {"part", "application/octet-stream"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"txt", "text/plain"},
        {"vtt", "text/vtt"},
        {"apng", "image/apng"},
        {"avif", "image/avif"},
        {"bmp", "image/bmp"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"mp4", "video/mp4"},
        {"mpeg", "video/mpeg"},
        {"webm", "video/webm"},
        {"mp3", "audio/mp3"},
        {"mpga", "audio/mpeg"},
        {"weba", "audio/webm"},
        {"wav", "audio/wave"},
        {"otf", "font/otf"},
        {"ttf", "font/ttf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"7z", "application/x-7z-compressed"},
        {"atom", "application/atom+xml"},
        {"pdf", "application/pdf"},
        {"rss", "application/rss+xml"},
        {"tar", "application/x-tar"},
        {"xhtml", "application/xhtml+xml"},
        {"xml", "application/xml"},
        {"gz", "application/gzip"},
        {"zip", "application/zip"},
        {"wasm", "application/wasm"},
    }};
    // Folders go first, so that a dot in one is not taken for an extension: "v1.2/readme" becomes
    // "readme", which has no dot.
    const std::size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return "text/plain";
    // "a.tar.GZ" gives "GZ", and "name." gives an empty string, which equals no key and falls
    // through to the default.
    std::string extension(fileName.substr(dot + 1));
    // The keys are lower case. The unsigned char matters because std::tolower is undefined for
    // negative values, which bytes above 127 can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kTypes)
        if (known == extension) return type;
    return "text/plain";
}

}  // namespace bs::serve
