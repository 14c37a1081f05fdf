/*
 * Plays a list of input events into the window, frame by frame. In each frame BeforeDraw starts
 * the events that are due and moves the running ones a step on, queueing pointer, key and text
 * input. Captures are only noted there, since they need the drawn frame; AfterDraw then writes
 * them. Finish, called once the run is over, reports what never started and whether the captures
 * succeeded. The lists of due captures point into events_, so that vector must not be resized
 * between BeforeDraw and AfterDraw.
 */
#include "player/input/input_player.h"

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "backends/window/game_window.h"
#include "platform/log.h"

namespace bs::player {

namespace {

using Kind = InputEvent::Kind;

InputPoint Between(InputPoint from, InputPoint to, double share) {
    return {static_cast<float>(from.x + (to.x - from.x) * share), static_cast<float>(from.y + (to.y - from.y) * share)};
}

// The motion is queued first, so the pointer is already in place when the button changes.
void Press(const InputEvent& event, InputPoint at, bool down) {
    QueueMouseMotion(at.x, at.y);
    QueueMouseButton(event.button, down, at.x, at.y);
}

}  // namespace

InputPlayer::InputPlayer(std::vector<InputEvent> events, GameWindow& window) : window_(window) {
    events_.reserve(events.size());
    for (InputEvent& event : events) {
        Playing playing;
        playing.event = std::move(event);
        events_.push_back(std::move(playing));
    }
    unfinished_ = events_.size();
}

// These two kinds are the ones that read the window's labelled widgets, ClickLabel in Step and
// Widgets in AfterDraw.
bool InputPlayer::FindsLabels() const {
    for (const Playing& playing : events_)
        if (playing.event.kind == Kind::ClickLabel || playing.event.kind == Kind::Widgets) return true;
    return false;
}

// An event without a frame must have seconds, which are read unchecked. Comparing with >= starts
// an event given for frame 0 in the first frame, and a timed one in the first frame at or past its
// time.
bool InputPlayer::Due(const Playing& playing, std::int64_t frame, double seconds) const {
    if (playing.event.frame) return frame >= *playing.event.frame;
    return seconds >= *playing.event.seconds;
}

bool InputPlayer::BeforeDraw(std::int64_t frame, double seconds) {
    // AfterDraw empties these lists too; clearing them here keeps a frame without that call from
    // leaving its captures to the next.
    shotsDue_.clear();
    listingsDue_.clear();
    for (Playing& playing : events_) {
        if (playing.done) continue;
        // A negative start frame marks an event that has not started. Once set, it is the base for
        // the event's steps, and Due is not asked again.
        if (playing.startFrame < 0) {
            if (!Due(playing, frame, seconds)) continue;
            playing.startFrame = frame;
        }
        // Step 0 is the frame the event starts in. Events that share a frame queue their input in
        // list order.
        if (Step(playing, frame - playing.startFrame)) {
            playing.done = true;
            --unfinished_;
        }
    }
    // True tells the caller that AfterDraw has captures to write for this frame.
    return !shotsDue_.empty() || !listingsDue_.empty();
}

bool InputPlayer::Step(Playing& playing, std::int64_t step) {
    const InputEvent& event = playing.event;
    switch (event.kind) {
        case Kind::Click:
            Press(event, event.point, step == 0);
            return step >= 1;
        case Kind::Press:
        case Kind::Release: Press(event, event.point, event.kind == Kind::Press); return true;
        case Kind::Hold:
            // A hold of 3 frames started at frame 10 goes down at 10 and up at 13. With 0 frames
            // both happen in the same call, press first.
            if (step == 0) Press(event, event.point, true);
            if (step >= event.frames) Press(event, event.point, false);
            return step >= event.frames;
        case Kind::Drag:
            // The release comes a frame after the pointer arrives: the GUI moves what is
            // dragged by the pointer's travel while the button is still down.
            if (step == 0) Press(event, event.point, true);
            else if (step <= event.frames) {
                // A drag over 4 frames moves a quarter of the way in each of steps 1 to 4 and
                // releases in step 5. With 0 frames this branch is not reached, so there is no
                // division by zero.
                const InputPoint at = Between(event.point, event.to, static_cast<double>(step) / event.frames);
                QueueMouseMotion(at.x, at.y);
            } else {
                Press(event, event.to, false);
            }
            return step > event.frames;
        case Kind::Move: QueueMouseMotion(event.point.x, event.point.y); return true;
        case Kind::Key:
            QueueKey(event.scancode, step == 0);
            return step >= 1;
        case Kind::Text: QueueText(event.text); return true;
        case Kind::Wheel:
            if (event.at) QueueMouseMotion(event.point.x, event.point.y);
            QueueWheel(event.wheelX, event.wheelY);
            return true;
        case Kind::Screenshot: shotsDue_.push_back(&playing); return true;
        case Kind::Widgets: listingsDue_.push_back(&playing); return true;
        case Kind::ClickLabel:
            if (step == 0) {
                // The table holds the frame drawn last, the one a person would be looking at.
                const std::optional<Rect> rect = window_.Gui()->FindLabel(event.text);
                // A missing label ends the event with a warning. It does not count as a failed
                // capture, so the result of Finish is unaffected.
                if (!rect) {
                    const std::string warning = "input: line " + std::to_string(event.line) + ": no widget labelled \"" +
                                                event.text + "\" is on screen at frame " +
                                                std::to_string(playing.startFrame) + "; the click is skipped";
                    Log::Warning(warning);
                    std::cerr << "bootshell run: warning: " << warning << '\n';
                    return true;
                }
                // The centre is kept for the next step, so the release lands where the press did
                // even if the widget has moved or gone by then.
                playing.labelCentre = {rect->x + rect->width / 2, rect->y + rect->height / 2};
            }
            Press(event, playing.labelCentre, step == 0);
            return step >= 1;
    }
    return true;
}

void InputPlayer::AfterDraw() {
    for (const Playing* playing : shotsDue_) {
        // A failed screenshot is remembered for Finish, and the remaining captures are still
        // tried.
        if (window_.WritePng(playing->event.text)) continue;
        captureFailed_ = true;
        std::cerr << "bootshell run: input line " << playing->event.line << ": the screenshot could not be written to "
                  << playing->event.text << '\n';
    }
    shotsDue_.clear();
    if (listingsDue_.empty()) return;
    // The listing is built once and written to each file asked for in this frame.
    nlohmann::json widgets = nlohmann::json::array();
    auto rect = [](const Rect& r) { return nlohmann::json{r.x, r.y, r.width, r.height}; };
    for (const NotedWidget& widget : window_.Gui()->NotedWidgets())
        widgets.push_back({{"label", widget.label},
                           {"kind", widget.kind},
                           {"rect", rect(widget.item)},
                           {"visible", rect(widget.visible)},
                           {"needs", {widget.neededWidth, widget.neededHeight}},
                           {"scrolled", widget.scrolled}});
    for (const Playing* playing : listingsDue_) {
        std::ofstream out(playing->event.text, std::ios::binary | std::ios::trunc);
        // The replace handler substitutes invalid UTF-8 in a label; the default one would throw.
        out << widgets.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        // This also catches a file that could not be opened, since the stream is then already in a
        // failed state.
        if (out) continue;
        captureFailed_ = true;
        std::cerr << "bootshell run: input line " << playing->event.line << ": the widgets could not be written to "
                  << playing->event.text << '\n';
    }
    listingsDue_.clear();
}

bool InputPlayer::Finish(std::int64_t lastFrame) const {
    std::size_t notStarted = 0;
    int firstLine = 0;
    missingShots_.clear();
    for (const Playing& playing : events_) {
        // An event that started but was cut off by the end of the run is not reported here.
        if (playing.startFrame >= 0) continue;
        // This is the first in list order, which need not be the one due earliest.
        if (notStarted++ == 0) firstLine = playing.event.line;
        // A widget listing is a capture too, named with the screenshots.
        if (playing.event.kind == Kind::Screenshot || playing.event.kind == Kind::Widgets)
            missingShots_.push_back(playing.event.text + " (line " + std::to_string(playing.event.line) + ")");
    }
    std::string missing;
    for (const std::string& shot : missingShots_) missing += (missing.empty() ? "" : ", ") + shot;
    if (notStarted > 0)
        std::cerr << "bootshell run: the run ended at frame " << lastFrame << " before " << notStarted
                  << " event(s) of the input came due, the first on line " << firstLine
                  << (missing.empty() ? "" : "; screenshots asked for were not taken: " + missing) << '\n';
    // Clicks, keys and other input that never came due are reported above but do not make the
    // result false; missing or failed captures do.
    return missingShots_.empty() && !captureFailed_;
}

}  // namespace bs::player
