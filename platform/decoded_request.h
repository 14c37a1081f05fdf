// Header only.
#pragma once
// A GET whose body is turned into something else once it has arrived (a texture, a
// bundle). Result() stays the transport's own class: a body that does not decode still
// reads Success there, and the decoded value (nullptr) tells the difference; DecodeError
// then says why the body did not decode.
#include <memory>
#include <string>

#include "platform/bytes.h"
#include "platform/routine.h"
#include "platform/url_request.h"

namespace bs {

template <class T>
class DecodedRequest {
public:
    DecodedRequest() = default;
    DecodedRequest(DecodedRequest&&) noexcept = default;
    DecodedRequest& operator=(DecodedRequest&&) noexcept = default;

    ConditionAwaiter Send() { return request_.Send(); }
    bool IsDone() const { return request_.IsDone(); }
    RequestResult Result() const { return request_.Result(); }
    long ResponseCode() const { return request_.ResponseCode(); }
    const std::string& Error() const { return request_.Error(); }
    const std::string& Url() const { return request_.Url(); }
    // Why a body that arrived did not decode; "" before decoding and after a success.
    const std::string& DecodeError() const { return decodeError_; }
    void Release() { request_.Release(); }
    // The body as received, before decoding (empty while in flight and after Release).
    const Bytes& Body() const { return request_.Data(); }

protected:
    using Decoder = std::shared_ptr<T> (*)(const Bytes& body, std::string& error);
    explicit DecodedRequest(UrlRequest request) : request_(std::move(request)) {}

    // Decodes on the first call after a successful transfer; later calls return the same
    // value. nullptr while in flight, after a failed transfer, for a body that does not
    // decode, and after Release when it was never decoded.
    std::shared_ptr<T> Decoded(Decoder decode) const {
        if (decoded_ || !request_.Valid() || !request_.IsDone()) return value_;
        decoded_ = true;
        if (request_.Result() == RequestResult::Success) value_ = decode(request_.Data(), decodeError_);
        return value_;
    }

private:
    UrlRequest request_;
    mutable std::shared_ptr<T> value_;
    mutable std::string decodeError_;
    mutable bool decoded_ = false;
};

}  // namespace bs
