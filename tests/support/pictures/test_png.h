#pragma once
// Small PNG files made on the spot with stb_image_write (compiled into the system's
// stb library), so the tests need no picture files checked in.
#include <stb_image_write.h>

#include <cstdint>
#include <vector>

#include "platform/bytes.h"

namespace bs::test {

// A PNG of width × height pixels with `channels` channels (1 grey, 3 RGB, 4 RGBA);
// pixel i of the picture has every channel set to i * 10 + channel.
inline Bytes MakePng(int width, int height, int channels = 4) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * channels));
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < channels; ++c) pixels[i * channels + c] = static_cast<std::uint8_t>(i * 10 + c);
    Bytes png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<Bytes*>(context);
            auto* bytes = static_cast<std::uint8_t*>(data);
            out->insert(out->end(), bytes, bytes + size);
        },
        &png, width, height, channels, pixels.data(), width * channels);
    return png;
}

}  // namespace bs::test
