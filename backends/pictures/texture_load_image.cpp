// Texture::LoadImage: a picture from outside is PNG or JPEG, told apart by its first
// bytes, and decoded by a library made for untrusted input.
#include <algorithm>
#include <array>
#include <string>

#include "backends/pictures/rgba_image.h"
#include "platform/picture.h"

namespace bs {

namespace {
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xff, 0xd8, 0xff};

template <std::size_t N>
bool StartsWith(ByteView bytes, const std::array<std::uint8_t, N>& prefix) {
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string Decode(ByteView bytes, const PictureLimits& limits, RgbaImage& image) {
    if (bytes.empty()) return "picture is empty";
    if (StartsWith(bytes, kPngSignature)) return DecodePng(bytes, limits, image);
    if (StartsWith(bytes, kJpegSignature)) return DecodeJpeg(bytes, limits, image);
    return "not a PNG or JPEG picture";
}
}  // namespace

bool Texture::LoadImage(ByteView bytes, std::string* error, const PictureLimits& limits) {
    RgbaImage image;
    std::string why = Decode(bytes, limits, image);
    if (error) *error = why;
    if (!why.empty()) return false;
    pixels_ = std::move(image.pixels);
    width_ = image.width;
    height_ = image.height;
    return true;
}

}  // namespace bs
