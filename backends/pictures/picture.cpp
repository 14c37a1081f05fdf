/*
 * Wraps a shared texture with its pivot and scale in a new picture; a null texture gives a null
 * picture.
 */
#include "platform/picture.h"

namespace bs {

std::shared_ptr<Picture> Picture::FromTexture(std::shared_ptr<Texture> texture, Vector2 pivot, float pixelsPerUnit) {
    if (!texture) return nullptr;
    auto picture = std::make_shared<Picture>();
    picture->texture_ = std::move(texture);
    picture->pivot_ = pivot;
    picture->pixelsPerUnit_ = pixelsPerUnit;
    return picture;
}

}  // namespace bs
