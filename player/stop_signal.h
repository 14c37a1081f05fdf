#pragma once
// Ctrl-C (SIGINT) and SIGTERM during `bootshell run`: the first one asks the frame
// loop to stop, so the run still writes its report and final line; a second one ends
// the program at once, as people expect of a Ctrl-C that is pressed twice.
namespace bs::player {

class StopSignal {
public:
    // Installs the handlers; the destructor puts the previous ones back.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // The signal received, or 0.
    static int Received();
};

}  // namespace bs::player
