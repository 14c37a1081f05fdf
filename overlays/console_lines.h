#pragma once
// How a log message becomes display lines: one per line feed, and a line longer than
// the limit cut into pieces of at most that many characters.
//
// Lengths count 16-bit units of the text (a character outside the Basic Multilingual
// Plane counts two), while the text itself is UTF-8: a piece never ends inside a
// character, so a character that would straddle the limit starts the next piece.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bs {

// Appends the display lines of `message` to `lines`, in order. Every piece between
// line feeds counts, the empty ones too; a carriage return stays part of its line.
void AppendDisplayLines(std::string_view message, std::size_t maxLineLength, std::vector<std::string>& lines);

}  // namespace bs
