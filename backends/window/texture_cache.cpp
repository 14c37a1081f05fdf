/*
 * Uploads an engine texture to GL on first request and hands out the same GL name while that
 * texture lives. Entries are keyed by address and hold a weak reference, so the cache does not
 * keep a picture alive. A dead texture's name is deleted by ReleaseUnused, by Get when its address
 * is reused, or by the destructor, and these need the GL context current.
 */
#include "backends/window/texture_cache.h"

#include <GLES3/gl3.h>

namespace bs {

TextureCache::~TextureCache() {
    for (auto& [key, entry] : entries_) glDeleteTextures(1, &entry.name);
}

std::uint32_t TextureCache::Get(const std::shared_ptr<Texture>& texture) {
    if (!texture || texture->Pixels().empty()) return 0;
    auto it = entries_.find(texture.get());
    // The same address may now hold another texture: the weak reference tells.
    if (it != entries_.end() && it->second.texture.lock() == texture) return it->second.name;
    if (it != entries_.end()) {
        glDeleteTextures(1, &it->second.name);
        entries_.erase(it);
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // GL's default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
    // be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture->Width(), texture->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->Pixels().data());
    entries_[texture.get()] = {texture, name};
    return name;
}

std::size_t TextureCache::ReleaseUnused() {
    std::size_t released = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.texture.expired()) {
            glDeleteTextures(1, &it->second.name);
            it = entries_.erase(it);
            ++released;
        } else {
            ++it;
        }
    }
    return released;
}

}  // namespace bs
