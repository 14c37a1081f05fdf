#pragma once
// Plays an input script into the window: before each frame it queues the SDL events of
// the events that are due (a person's input takes the same way into the GUI), and after
// the frame it writes the screenshots asked for. Events start in the first frame at or
// after their frame or time, in file order within a frame; one that lasts several
// frames (a click, a hold, a drag, a key) goes on by frames from there.
#include <cstdint>
#include <string>
#include <vector>

#include "player/input/input_event.h"

namespace bs {
class GameWindow;
}

namespace bs::player {

class InputPlayer {
public:
    InputPlayer(std::vector<InputEvent> events, GameWindow& window);

    // Before frame `frame` is drawn, `seconds` after the run started. True when the
    // frame is to be captured for a screenshot.
    bool BeforeDraw(std::int64_t frame, double seconds);
    // After the frame was drawn (and captured).
    void AfterDraw();

    // Every event was carried out.
    bool Finished() const { return unfinished_ == 0; }
    // Some event finds a widget by its label or lists them, so the window must note them.
    bool FindsLabels() const;
    // At the end of the run: says on stderr what was never carried out; false when a
    // screenshot asked for was not written.
    bool Finish(std::int64_t lastFrame) const;
    // After Finish: each screenshot of the script that was never taken, "PATH (line N)".
    const std::vector<std::string>& MissingScreenshots() const { return missingShots_; }

private:
    struct Playing {
        InputEvent event;
        std::int64_t startFrame = -1;  // -1: not started yet
        bool done = false;
        InputPoint labelCentre;  // click_label: where the widget was found
    };
    bool Due(const Playing& playing, std::int64_t frame, double seconds) const;
    // One frame of an event that started `step` frames ago; true once it is over.
    bool Step(Playing& playing, std::int64_t step);

    GameWindow& window_;
    std::vector<Playing> events_;
    std::size_t unfinished_ = 0;
    std::vector<const Playing*> shotsDue_;
    std::vector<const Playing*> listingsDue_;
    bool captureFailed_ = false;
    mutable std::vector<std::string> missingShots_;
};

}  // namespace bs::player
