// The checksum manifest: a JSON object of file names and digests.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error.h"
#include "platform/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)bs::ReadJsonDictionary(std::string_view(reinterpret_cast<const char*>(data), size), "manifest");
    } catch (const bs::Error&) {
    }
    return 0;
}
