#pragma once
// GL textures for the engine's pictures, made on first use and kept while the
// texture lives.
#include <cstdint>
#include <map>
#include <memory>

#include "platform/picture.h"

namespace bs {

class TextureCache {
public:
    ~TextureCache();
    // 0 when the texture has no pixels.
    std::uint32_t Get(const std::shared_ptr<Texture>& texture);
    // Releases the GL textures whose engine texture is gone; returns how many.
    std::size_t ReleaseUnused();

private:
    struct Entry {
        std::weak_ptr<Texture> texture;
        std::uint32_t name;
    };
    std::map<const Texture*, Entry> entries_;
};

}  // namespace bs
