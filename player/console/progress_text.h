#pragma once
// The text of the progress line: bar, percentage, the loading screen's status text,
// bytes received and files done, cut to the terminal's width.
#include <cstddef>
#include <string>

namespace bs::player {

struct ProgressState {
    float progress = 0;   // 0 to 1
    std::string percent;  // the loading screen's own text, e.g. "35%"
    std::string status;   // e.g. "加载核心..."
    std::size_t bytes = 0;
    std::size_t filesDone = 0;
};

// One line that takes at most `columns` columns (the last column is left free, so
// the cursor never wraps).
std::string ProgressLine(const ProgressState& state, std::size_t columns);

// The plain form for pipes and dumb terminals: "35% 加载核心", printed when the status changes.
std::string PlainProgressLine(const ProgressState& state);

}  // namespace bs::player
