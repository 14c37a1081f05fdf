// A script of input events for the window (--input): JSON lines, each an event or a
// refusal naming the line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "player/input/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        (void)bs::player::ParseInputScript(in, "fuzz.jsonl");
    } catch (const bs::player::InputScriptError&) {
    }
    return 0;
}
