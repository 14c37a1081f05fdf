// Texture::LoadImage on stb_image. The library's compiled code comes from the system
// package, so no implementation macro is defined here.
#include <stb_image.h>

#include <climits>
#include <memory>

#include "platform/picture.h"

namespace bs {

bool Texture::LoadImage(ByteView bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* decoded =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!decoded) return false;
    std::unique_ptr<stbi_uc, void (*)(void*)> owned(decoded, stbi_image_free);
    if (width <= 0 || height <= 0) return false;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    pixels_.assign(decoded, decoded + size);
    width_ = width;
    height_ = height;
    return true;
}

}  // namespace bs
