#pragma once
// What a picture decoder hands back: RGBA pixels, 8 bits a channel, rows top to bottom.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/picture.h"

namespace bs {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// "" when a picture of width x height is within the limits, else why it is refused.
std::string CheckPictureSize(std::uint64_t width, std::uint64_t height, const PictureLimits& limits);

// Each decodes the whole of `bytes` into `out` or returns why it could not ("" on success).
std::string DecodePng(ByteView bytes, const PictureLimits& limits, RgbaImage& out);
std::string DecodeJpeg(ByteView bytes, const PictureLimits& limits, RgbaImage& out);

}  // namespace bs
