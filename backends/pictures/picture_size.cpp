/*
 * Checks a picture's width and height against the limits and words the refusal, where an empty
 * string means accepted.
 */
#include <string>

#include "backends/pictures/rgba_image.h"

namespace bs {

std::string CheckPictureSize(std::uint64_t width, std::uint64_t height, const PictureLimits& limits) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0) return "picture of " + size + " pixels has no pixels";
    const auto maxSide = static_cast<std::uint64_t>(limits.maxSide);
    if (width > maxSide || height > maxSide)
        return "picture of " + size + " pixels is too large: a side may have at most " + std::to_string(maxSide) +
               " pixels";
    // Both sides are at most maxSide by now, so this product cannot wrap while maxSide is below
    // 2^32.
    if (width * height > limits.maxPixels)
        return "picture of " + size + " pixels is too large: it may have at most " + std::to_string(limits.maxPixels) +
               " pixels";
    return "";
}

}  // namespace bs
