#pragma once
// The colours used throughout the debugger.
#include "platform/gui.h"

namespace bs::debugger_colors {

inline constexpr Color kWhite{1, 1, 1, 1};
inline constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};
// (255, 235, 4) / 255
inline constexpr Color kYellow{1, 0.92156863f, 0.015686275f, 1};
inline constexpr Color kRed{1, 0, 0, 1};
inline constexpr Color kCyan{0, 1, 1, 1};

}  // namespace bs::debugger_colors
