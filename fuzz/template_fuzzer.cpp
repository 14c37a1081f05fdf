// Parsing an object template.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error.h"
#include "platform/template.h"
#include "platform/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A function-local static is initialised once per process, so the UI kinds are registered
    // before the first parse and not again for later inputs.
    static const bool registered = (bs::RegisterUIComponents(), true);
    (void)registered;
    try {
        (void)bs::Template::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.prefab");
    } catch (const bs::Error&) {
    }
    return 0;
}
