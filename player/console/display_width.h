#pragma once
// The columns UTF-8 text takes on a terminal: East Asian wide and full-width
// characters (the loading screen's Chinese status texts) take two, others one.
#include <cstddef>
#include <string>
#include <string_view>

namespace bs::player {

std::size_t DisplayWidth(std::string_view text);

// The longest prefix of whole characters that fits in `columns`.
std::string FitToWidth(std::string_view text, std::size_t columns);

}  // namespace bs::player
