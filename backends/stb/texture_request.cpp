/*
 * Turns a finished URL request's bytes into a texture on first demand; one flag, set before the
 * result is checked, makes later calls return the stored texture without decoding again.
 */
#include "platform/texture_request.h"

namespace bs {

TextureRequest TextureRequest::Get(std::string url) { return TextureRequest(UrlRequest::Get(std::move(url))); }

std::shared_ptr<Texture> TextureRequest::GetTexture() const {
    if (decoded_ || !request_.Valid() || !request_.IsDone()) return texture_;
    decoded_ = true;
    if (request_.Result() != RequestResult::Success) return nullptr;
    auto texture = std::make_shared<Texture>(0, 0);
    if (texture->LoadImage(request_.Data())) texture_ = std::move(texture);
    return texture_;
}

void TextureRequest::Release() { request_.Release(); }

}  // namespace bs
