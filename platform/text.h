// Header only.
#pragma once
// Small text helpers shared by the layers.
#include <cctype>
#include <string_view>

namespace bs {

// ASCII letters compared without case, as URL schemes are.
inline bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// ASCII letters compared without case, as HTTP header names are.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

}  // namespace bs
