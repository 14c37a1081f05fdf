#pragma once
// The loading screen on standard error. On a terminal, one line redrawn in place that
// fits the terminal's width; on a pipe or a TERM=dumb terminal, a plain line each time
// the status text changes; nothing with --quiet.
#include <string>

#include "player/console/progress_text.h"

namespace bs::player {

class TerminalLine {
public:
    enum class Style { Off, Plain, Live };

    explicit TerminalLine(Style style);
    // Live on a terminal whose TERM can move the cursor, Plain otherwise.
    static Style StyleForStderr();

    // Redraws when something shown changed since the last call.
    void Draw(const ProgressState& state);
    // Ends the line, so what follows starts on a fresh one.
    void Finish();

private:
    Style style_;
    bool drawn_ = false;
    std::string last_;
};

}  // namespace bs::player
