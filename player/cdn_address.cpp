/*
 * Turns the address given to --cdn into a folder address, or throws Error saying what is wrong
 * with it. The scheme, matched in either case, picks the branch: a web address is checked and
 * otherwise kept as typed, while a file address must hold an absolute path and is percent-decoded.
 * Both branches finish by adding the closing slash where it is missing.
 */
#include "player/cdn_address.h"

#include <optional>

#include "platform/error.h"
#include "platform/text.h"

namespace bs::player {
namespace {

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::string PercentDecoded(std::string_view text, std::string_view whole) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The bounds checks make a "%" near the end count as malformed: "a%4" has a high digit but
        // no low one, so it throws.
        const auto high = i + 1 < text.size() ? HexDigit(text[i + 1]) : std::nullopt;
        const auto low = i + 2 < text.size() ? HexDigit(text[i + 2]) : std::nullopt;
        if (!high || !low)
            throw Error("--cdn " + std::string(whole) + ": \"%\" must be followed by two hexadecimal digits");
        // "%20" gives 2 * 16 + 0 = 32, a space.
        const char decoded = static_cast<char>(*high * 16 + *low);
        if (decoded == '\0') throw Error("--cdn " + std::string(whole) + ": the path holds an encoded NUL (%00)");
        out += decoded;
        // Both digits are skipped and the result is not decoded again, so "%2541" becomes "%41",
        // not "A".
        i += 2;
    }
    return out;
}

std::string WithFinalSlash(std::string address) {
    if (address.back() != '/') address += '/';
    return address;
}

}  // namespace

std::string NormaliseCdn(std::string_view address) {
    const std::string whole(address);
    if (StartsWithIgnoringCase(address, "http://") || StartsWithIgnoringCase(address, "https://")) {
        const std::size_t hostStart = address.find("://") + 3;
        const std::size_t hostEnd = address.find_first_of("/?#", hostStart);
        if (hostEnd == hostStart || hostStart == address.size())
            throw Error("--cdn " + whole + ": the address names no host");
        if (address.find_first_of("?#") != std::string_view::npos)
            throw Error("--cdn " + whole + ": the address is a folder and takes no query (?) or fragment (#)");
        return WithFinalSlash(whole);
    }
    if (StartsWithIgnoringCase(address, "file://")) {
        std::string_view rest = address.substr(7);
        // Only the nine letters of "localhost" go; the slash stays, as the next check needs it.
        if (StartsWithIgnoringCase(rest, "localhost/")) rest.remove_prefix(9);
        if (rest.empty() || rest.front() != '/')
            throw Error("--cdn " + whole + ": a file:// address names a local folder by its absolute path, "
                        "as in file:///srv/site/");
        return WithFinalSlash("file://" + PercentDecoded(rest, address));
    }
    throw Error("--cdn " + whole +
                ": the content server's address must start with http://, https:// or file:// "
                "(for a local folder: file:///absolute/path/)");
}

}  // namespace bs::player
