#pragma once
// A GET whose body is decoded as a picture (the logo of the loading screen):
//
//   auto request = TextureRequest::Get(url);
//   co_await request.Send();
//   if (auto texture = request.GetTexture()) Show(Picture::FromTexture(texture, {0, 0}, 1));
//
// Result() stays the transport's own class: a body that does not decode still reads
// Success there, and GetTexture() tells the difference.
#include <memory>
#include <string>

#include "platform/picture.h"
#include "platform/routine.h"
#include "platform/web_request.h"

namespace bs {

class TextureRequest {
public:
    static TextureRequest Get(std::string url);

    TextureRequest() = default;
    TextureRequest(TextureRequest&&) noexcept = default;
    TextureRequest& operator=(TextureRequest&&) noexcept = default;

    ConditionAwaiter Send() { return request_.Send(); }
    bool IsDone() const { return request_.IsDone(); }
    RequestResult Result() const { return request_.Result(); }
    long ResponseCode() const { return request_.ResponseCode(); }
    const std::string& Error() const { return request_.Error(); }
    const std::string& Url() const { return request_.Url(); }

    // The body as a texture, decoded on the first call after a successful transfer.
    // nullptr while in flight, after a failed transfer, for a body that is not a
    // decodable picture, and after Release when it was never decoded.
    std::shared_ptr<Texture> GetTexture() const;
    void Release();

private:
    explicit TextureRequest(UrlRequest request) : request_(std::move(request)) {}
    UrlRequest request_;
    mutable std::shared_ptr<Texture> texture_;
    mutable bool decoded_ = false;
};

}  // namespace bs
