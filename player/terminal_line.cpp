#include "player/terminal_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace bs::player {

namespace {
constexpr int kBarWidth = 30;
}

TerminalLine::TerminalLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

void TerminalLine::Draw(float progress, const std::string& percent, const std::string& status) {
    if (!enabled_) return;
    const int filled = static_cast<int>(std::clamp(progress, 0.0f, 1.0f) * kBarWidth);
    // Appended piece by piece: `"[" + text` trips a false overlap warning of GCC 12 at -O3.
    std::string line = "[";
    line.append(filled, '#').append(kBarWidth - filled, '-').append("] ").append(percent).append("  ").append(status);
    if (drawn_ && line == last_) return;
    // Carriage return, then clear to the end of the line: the new text may be shorter.
    std::fputs(("\r\033[K" + line).c_str(), stderr);
    std::fflush(stderr);
    last_ = std::move(line);
    drawn_ = true;
}

void TerminalLine::Finish() {
    if (!enabled_ || !drawn_) return;
    std::fputs("\n", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace bs::player
