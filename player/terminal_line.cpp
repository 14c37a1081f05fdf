/*
 * Shows progress on standard error, either as one line rewritten in place or as separate lines.
 * Draw compares the new text with last_ and writes only on a change; Finish erases a live line so
 * other output can take its place.
 */
#include "player/terminal_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace bs::player {
namespace {

std::size_t TerminalColumns() {
    winsize size{};
    // Asked on each live draw, so a resized window is followed. When the call fails or reports 0
    // columns, COLUMNS decides, and text that is not a positive number there falls through to 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const long value = std::strtol(columns, nullptr, 10);
        if (value > 0) return static_cast<std::size_t>(value);
    }
    return 80;
}

}  // namespace

TerminalLine::TerminalLine(Style style) : style_(style) {}

TerminalLine::Style TerminalLine::StyleForStderr() {
    const char* term = std::getenv("TERM");
    if (isatty(STDERR_FILENO) != 1 || !term || std::string_view(term).empty() || std::string_view(term) == "dumb")
        return Style::Plain;
    return Style::Live;
}

void TerminalLine::Draw(const ProgressState& state) {
    if (style_ == Style::Off) return;
    if (style_ == Style::Plain) {
        if (state.status.empty()) return;
        std::string line = PlainProgressLine(state);
        if (line == last_) return;
        std::fprintf(stderr, "%s\n", line.c_str());
        last_ = std::move(line);
        return;
    }
    std::string line = ProgressLine(state, TerminalColumns());
    // After Finish the line is gone from the screen, so even the same text must be drawn again.
    if (drawn_ && line == last_) return;
    // Carriage return, then clear to the end of the line: the new text may be shorter.
    std::fputs(("\r\033[K" + line).c_str(), stderr);
    // The line has no newline, so it is pushed out explicitly.
    std::fflush(stderr);
    last_ = std::move(line);
    drawn_ = true;
}

void TerminalLine::Finish() {
    if (style_ != Style::Live || !drawn_) return;
    // The final line replaces the progress line.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace bs::player
