/*
 * Decodes a response body as an image into a texture created at 0 by 0; a failed load gives null,
 * with LoadImage filling the error text.
 */
#include "platform/texture_request.h"

namespace bs {

namespace {
std::shared_ptr<Texture> DecodeTexture(const Bytes& body, std::string& error) {
    auto texture = std::make_shared<Texture>(0, 0);
    return texture->LoadImage(body, &error) ? texture : nullptr;
}
}  // namespace

TextureRequest TextureRequest::Get(std::string url) { return TextureRequest(UrlRequest::Get(std::move(url))); }

std::shared_ptr<Texture> TextureRequest::GetTexture() const { return Decoded(&DecodeTexture); }

}  // namespace bs
