// Link-time: defined once, in backends/pictures/ (texture_load_image.cpp, picture.cpp).
#pragma once
// Pictures: a decoded texture and a picture made from (a part of) it with a pivot.
// Image bytes are decoded by Texture::LoadImage; an image widget shows a Picture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/math.h"
#include "platform/template.h"

namespace bs {

// Bounds on what a picture from outside may cost before a pixel is decoded: a few
// bytes can declare a picture of billions of pixels. The defaults hold any loading-screen
// picture a game ships (a 4096 x 4096 picture is 64 MiB decoded).
struct PictureLimits {
    int maxSide = 8192;
    std::size_t maxPixels = std::size_t{4096} * 4096;
};

class Texture : public Asset {
public:
    Texture(int width, int height) : width_(width), height_(height) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    // RGBA, 8 bits a channel, rows top to bottom.
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

    // Decodes PNG or JPEG bytes into this texture; the picture's own size replaces the
    // texture's. False (and the texture unchanged) when the bytes do not decode or the
    // picture is larger than the limits; `error`, when given, then says why.
    bool LoadImage(ByteView bytes, std::string* error = nullptr, const PictureLimits& limits = {});

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

class Picture : public Asset {
public:
    // A picture of the whole texture; pivot (0,0) is the lower-left corner, (0.5,0.5) the centre.
    static std::shared_ptr<Picture> FromTexture(std::shared_ptr<Texture> texture, Vector2 pivot,
                                                float pixelsPerUnit = 100.0f);
    const std::shared_ptr<Texture>& GetTexture() const { return texture_; }
    Vector2 Pivot() const { return pivot_; }
    float PixelsPerUnit() const { return pixelsPerUnit_; }

private:
    std::shared_ptr<Texture> texture_;
    Vector2 pivot_;
    float pixelsPerUnit_ = 100.0f;
};

}  // namespace bs
