#pragma once
// Input scripts: one JSON object a line, each an event at a frame or a time.
//
//   {"frame": 40, "click": [70, 230]}
//   {"frame": 60, "click_label": "FPS:*"}
//   {"time": 2.5, "drag": [[60, 208], [460, 408]], "frames": 10}
//   {"frame": 90, "screenshot": "console.png"}
//
// Blank lines and lines starting with "#" are skipped. The whole file is read before
// the run starts: any line that is not a valid event refuses the script, naming the
// line. docs/input.md lists every event.
#include <istream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "player/input/input_event.h"

namespace bs::player {

// "FILE:LINE: what is wrong".
class InputScriptError : public Error {
public:
    using Error::Error;
};

// `name` is the file's name in messages. Raises InputScriptError on the first bad line,
// and when the script holds no event at all.
std::vector<InputEvent> ParseInputScript(std::istream& in, const std::string& name);
std::vector<InputEvent> ReadInputScript(const std::string& path);

}  // namespace bs::player
