// The sidecar of a partial download, as read back from the data folder, where anything
// may have changed it: what it yields never holds a control character, so it cannot
// split the request header its validator goes into.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/partial_download.h"

namespace {

bool Clean(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto sidecar = bs::ParseSidecar(std::string_view(reinterpret_cast<const char*>(data), size));
    if (sidecar && (!Clean(sidecar->url) || !Clean(sidecar->validator) || sidecar->length < -1)) std::abort();
    return 0;
}
