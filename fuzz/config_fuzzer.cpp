// The remote configuration and the host's path message, bound to their records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "boot/hot_update_data.h"
#include "platform/error.h"
#include "platform/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // bs::Error is the answer to bad text; anything else escaping is a fault.
    try {
        (void)bs::ReadJson<bs::HotUpdateData>(text, "hotUpdateConf");
    } catch (const bs::Error&) {
    }
    try {
        (void)bs::ReadJson<bs::PathData>(text);
    } catch (const bs::Error&) {
    }
    return 0;
}
