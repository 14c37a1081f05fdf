#pragma once
// The debugger's built-in pages by their place in the tab bar. The tabs, their labels
// and the pages themselves are the table's (pages/page_table.cpp); a page added there
// after these takes the next value.
#include <cstdint>

namespace bs {

enum class DebugType : std::int32_t {
    Console = 0,
    Memory = 1,
    Scene = 2,
    DrawCall = 3,
    System = 4,
    Screen = 5,
    Quality = 6,
    Time = 7,
    Environment = 8,
};

}  // namespace bs
