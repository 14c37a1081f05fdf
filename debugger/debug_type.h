#pragma once
// The debugger's pages, in tab order, and their tab labels.
#include <cstdint>
#include <string_view>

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

inline constexpr DebugType kDebugTypes[] = {
    DebugType::Console, DebugType::Memory, DebugType::Scene,   DebugType::DrawCall,    DebugType::System,
    DebugType::Screen,  DebugType::Quality, DebugType::Time, DebugType::Environment,
};

inline std::string_view TabLabel(DebugType type) {
    switch (type) {
        case DebugType::Console: return "日志";
        case DebugType::Memory: return "内存";
        case DebugType::Scene: return "场景";
        case DebugType::DrawCall: return "DrawCall";
        case DebugType::System: return "System";
        case DebugType::Screen: return "Screen";
        case DebugType::Quality: return "Quality";
        case DebugType::Time: return "Time";
        case DebugType::Environment: return "Environment";
    }
    return "";
}

}  // namespace bs
