#include "backends/curl/curl_address.h"

#include <cctype>
#include <filesystem>

#include "platform/text.h"

namespace bs {
namespace {

bool KeepsItsForm(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

std::string FileUrl(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    url.reserve(url.size() + path.size() * 3);
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        if (KeepsItsForm(c)) {
            url += ch;
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0x0F];
        }
    }
    return url;
}

}  // namespace

CurlAddress ToCurlAddress(std::string_view address) {
    if (StartsWithIgnoringCase(address, "file://")) {
        std::string_view path = address.substr(7);
        // "file://host/..." forms are already URLs; only the raw-path form is encoded.
        if (!path.empty() && path.front() == '/') return {FileUrl(path), true};
        return {std::string(address), true};
    }
    if (address.find("://") != std::string_view::npos) return {std::string(address), false};
    // A path without a scheme is a file; left to curl it would be guessed to be a host.
    if (!address.empty() && address.front() == '/') return {FileUrl(address), true};
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(std::filesystem::path(std::string(address)), ignored);
    return {FileUrl(absolute.empty() ? std::string(address) : absolute.string()), true};
}

}  // namespace bs
