/*
 * Parses the --until text into a RunUntil and tells how many frames its kind still asks for once
 * the game has started.
 */
#include "player/run_until.h"

#include <charconv>
#include <limits>

namespace bs::player {

std::int64_t RunUntil::FramesAfterStart() const {
    switch (kind) {
        case Kind::Done: return 0;
        case Kind::Started: return 1;
        case Kind::Frames: return frames;
        case Kind::Log: return 0;
        // The largest value stands for no frame limit; adding a start frame to it would overflow.
        case Kind::Quit: return std::numeric_limits<std::int64_t>::max();
    }
    return 0;
}

std::optional<RunUntil> ParseRunUntil(std::string_view text) {
    RunUntil until;
    if (text == "done") return until;
    if (text == "quit") {
        until.kind = RunUntil::Kind::Quit;
        return until;
    }
    if (text == "started") {
        until.kind = RunUntil::Kind::Started;
        return until;
    }
    if (text.substr(0, 7) == "frames:") {
        const std::string_view number = text.substr(7);
        std::int64_t frames = -1;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), frames);
        // The whole rest must be one number: "5x" stops early at the x, "-1" parses but is
        // negative, and "frames:0" is accepted.
        if (number.empty() || error != std::errc() || end != number.data() + number.size() || frames < 0)
            return std::nullopt;
        until.kind = RunUntil::Kind::Frames;
        until.frames = frames;
        return until;
    }
    // A bare "log:" has no text to look for, so it falls through to std::nullopt.
    if (text.substr(0, 4) == "log:" && text.size() > 4) {
        until.kind = RunUntil::Kind::Log;
        until.text = std::string(text.substr(4));
        return until;
    }
    return std::nullopt;
}

}  // namespace bs::player
