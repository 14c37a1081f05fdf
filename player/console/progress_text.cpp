/*
 * Formats progress as text, either as a bar line fitted to the terminal or as a short plain line.
 * ProgressLine puts the bar and percentage first and the byte and file counts last, so the final
 * cut takes the counts before the status.
 */
#include "player/console/progress_text.h"

#include <algorithm>
#include <cstdio>

#include "player/console/display_width.h"

namespace bs::player {
namespace {

std::string Bytes(std::size_t bytes) {
    char text[32];
    // Units are decimal: 999 gives "999 B" and 1500 gives "1.5 kB".
    if (bytes < 1000) return std::to_string(bytes) + " B";
    if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

std::string ProgressLine(const ProgressState& state, std::size_t columns) {
    // A width of 0 or 1 leaves nothing usable, and the result is an empty line.
    const std::size_t usable = columns > 1 ? columns - 1 : 0;
    // The bar shrinks on narrow terminals before the status text is cut.
    const std::size_t barWidth = std::clamp<std::size_t>(usable / 4, 10, 30);
    // At 80 columns the bar has 79 / 4 = 19 cells, and progress 0.35 fills 6 of them (6.65 rounded
    // down). The clamp keeps `filled` within the bar, so the subtraction below cannot wrap round.
    const auto filled = static_cast<std::size_t>(std::clamp(state.progress, 0.0f, 1.0f) * static_cast<float>(barWidth));
    std::string line = "[";
    line.append(filled, '#').append(barWidth - filled, '-').append("] ").append(state.percent).append("  ");
    line.append(state.status);
    line.append("  ").append(Bytes(state.bytes)).append(", ").append(std::to_string(state.filesDone));
    line.append(state.filesDone == 1 ? " file" : " files");
    return FitToWidth(line, usable);
}

std::string PlainProgressLine(const ProgressState& state) {
    std::string status = state.status;
    while (!status.empty() && status.back() == '.') status.pop_back();
    return state.percent + " " + status;
}

}  // namespace bs::player
