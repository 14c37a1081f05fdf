#pragma once
// When `bootshell run` stops, from --until: "done" (the game's root object exists or
// the sequence halted), "started" (one frame later, so the game's components have
// had their start and first update), "frames:N" (N frames after the game's root
// object exists), "log:TEXT" (a log message containing TEXT) or "quit" (the
// application quit: the game quit, or the window closed). A halted sequence ends
// every kind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bs::player {

struct RunUntil {
    enum class Kind { Done, Started, Frames, Log, Quit };
    Kind kind = Kind::Done;
    std::int64_t frames = 0;
    std::string text;

    // Frames to run after the frame the game's root object appeared in, for the
    // kinds that count frames.
    std::int64_t FramesAfterStart() const;
};

// std::nullopt for text that is none of the forms.
std::optional<RunUntil> ParseRunUntil(std::string_view text);

}  // namespace bs::player
