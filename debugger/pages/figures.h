#pragma once
// The text forms of the figures the information pages show.
#include <charconv>
#include <cstdint>
#include <string>

namespace bs::debugger_figures {

// Decimal megabytes, truncated: 2,999,999 bytes are 2.
inline std::string Megabytes(std::int64_t bytes) { return std::to_string(bytes / 1000000) + "MB"; }

// The shortest text that reads back as the same float: 96 for 96.0, 96.5 for 96.5.
inline std::string FloatText(float value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc{} ? std::string(text, end) : std::to_string(value);
}

}  // namespace bs::debugger_figures
