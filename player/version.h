/*
 * Holds the program's version text as one constant for every includer.
 */
#pragma once

namespace bs::player {

inline constexpr const char* kVersion = "0.1.0";

}  // namespace bs::player
