/*
 * Measures and cuts UTF-8 text by terminal columns rather than bytes. Both public functions walk
 * the text one decoded character at a time, add up its columns and advance by its byte count,
 * which is at least 1, so the walk ends on malformed input too.
 */
#include "player/console/display_width.h"

namespace bs::player {
namespace {

struct Character {
    char32_t code;
    std::size_t bytes;
};

// A malformed byte counts as one character of one byte, so nothing is ever lost.
Character Decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A length of 0 means the byte cannot start a character; the second test catches a sequence
    // cut off by the end of the text.
    if (length == 0 || at + length > text.size()) return {lead, 1};
    // The mask drops the length bits of the lead byte. For E5 8A A0 it keeps 5, and the loop
    // appends six bits at a time: 0x14A, then 0x52A0.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

std::size_t Columns(char32_t c) {
    // Control characters take no column.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    if ((c >= 0x0300 && c <= 0x036F) || c == 0x200B) return 0;  // combining marks, zero-width space
    return IsWide(c) ? 2 : 1;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Character c = Decode(text, at);
        width += Columns(c.code);
        at += c.bytes;
    }
    return width;
}

std::string FitToWidth(std::string_view text, std::size_t columns) {
    std::size_t width = 0, at = 0;
    while (at < text.size()) {
        const Character c = Decode(text, at);
        // A wide character is never split: "a加" cut to 2 columns gives "a". Zero-width marks still
        // fit once the columns are full.
        if (width + Columns(c.code) > columns) break;
        width += Columns(c.code);
        at += c.bytes;
    }
    return std::string(text.substr(0, at));
}

}  // namespace bs::player
