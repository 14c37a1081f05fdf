// Decoding a picture from outside (PNG or JPEG), with small limits so that the fuzzer
// spends its time in the decoders, not in filling large pictures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bs::PictureLimits limits;
    limits.maxSide = 1024;
    limits.maxPixels = 256 * 1024;
    bs::Texture texture(1, 1);
    std::string error;
    const bool loaded = texture.LoadImage(bs::ByteView(data, size), &error, limits);
    if (loaded != error.empty()) std::abort();
    if (loaded && texture.Pixels().size() != static_cast<std::size_t>(texture.Width()) * texture.Height() * 4)
        std::abort();
    return 0;
}
