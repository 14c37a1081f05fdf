#pragma once
// The loading screen as one updating terminal line: bar, percentage, status line.
#include <string>

namespace bs::player {

class TerminalLine {
public:
    // Draws only when standard output is a terminal.
    TerminalLine();
    // Redraws when the screen's progress or status changed since the last call.
    void Draw(float progress, const std::string& percent, const std::string& status);
    // Ends the line, so what follows starts on a fresh one.
    void Finish();

private:
    bool enabled_ = false;
    bool drawn_ = false;
    std::string last_;
};

}  // namespace bs::player
