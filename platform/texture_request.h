// Link-time: defined once, in engine/web/texture_request.cpp.
#pragma once
// A GET whose body is decoded as a picture (the logo of the loading screen):
//
//   auto request = TextureRequest::Get(url);
//   co_await request.Send();
//   if (auto texture = request.GetTexture()) Show(Picture::FromTexture(texture, {0, 0}, 1));
#include <memory>
#include <string>

#include "platform/decoded_request.h"
#include "platform/picture.h"

namespace bs {

class TextureRequest : public DecodedRequest<Texture> {
public:
    TextureRequest() = default;
    static TextureRequest Get(std::string url);
    std::shared_ptr<Texture> GetTexture() const;

private:
    using DecodedRequest::DecodedRequest;
};

}  // namespace bs
