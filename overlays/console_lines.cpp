#include "overlays/console_lines.h"

namespace bs {

namespace {

struct Character {
    std::size_t bytes;
    std::size_t units;  // 16-bit units
};

// The character at the start of `text`. A malformed sequence counts as one unit per
// byte, as a decoder's replacement characters would.
Character NextCharacter(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) return {1, 1};
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) >> 6) != 0x2) return {1, 1};
    return {length, length == 4 ? 2u : 1u};
}

void AppendPieces(std::string_view line, std::size_t maxLineLength, std::vector<std::string>& lines) {
    if (maxLineLength == 0) maxLineLength = 1;
    std::size_t start = 0, position = 0, units = 0;
    while (position < line.size()) {
        const Character next = NextCharacter(line.substr(position));
        // A two-unit character never fits a limit of one; it makes a piece of its own.
        if (units + next.units > maxLineLength && units > 0) {
            lines.emplace_back(line.substr(start, position - start));
            start = position;
            units = 0;
        }
        position += next.bytes;
        units += next.units;
    }
    // The rest: 1 to maxLineLength units, or the whole of an empty line.
    lines.emplace_back(line.substr(start));
}

}  // namespace

void AppendDisplayLines(std::string_view message, std::size_t maxLineLength, std::vector<std::string>& lines) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = message.find('\n', start);
        AppendPieces(message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                     maxLineLength, lines);
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

}  // namespace bs
