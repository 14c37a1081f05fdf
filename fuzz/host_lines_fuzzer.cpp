// One line from the native host's standard output: a message for a scene object, or
// the reason it is none. A message always has an object and a method.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backends/host_process/host_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bs::ParsedHostLine parsed = bs::ParseHostLine(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed.message ? (parsed.message->object.empty() || parsed.message->method.empty()) : parsed.error.empty())
        std::abort();
    // And the call line the other way, from bytes that need not be UTF-8.
    (void)bs::HostCallLine("GetVelmMsg", 1001, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
