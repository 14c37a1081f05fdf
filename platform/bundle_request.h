#pragma once
// A GET whose body is opened as a bundle:
//
//   auto request = BundleRequest::Get(url);
//   co_await request.Send();
//   if (auto bundle = request.GetBundle()) ...
//
// Result() stays the transport's own class: a body that is not a bundle still reads
// Success there, and GetBundle() tells the difference.
#include <memory>
#include <string>

#include "platform/bundle.h"
#include "platform/routine.h"
#include "platform/web_request.h"

namespace bs {

class BundleRequest {
public:
    static BundleRequest Get(std::string url);

    BundleRequest() = default;
    BundleRequest(BundleRequest&&) noexcept = default;
    BundleRequest& operator=(BundleRequest&&) noexcept = default;

    ConditionAwaiter Send() { return request_.Send(); }
    bool IsDone() const { return request_.IsDone(); }
    RequestResult Result() const { return request_.Result(); }
    long ResponseCode() const { return request_.ResponseCode(); }
    const std::string& Error() const { return request_.Error(); }
    const std::string& Url() const { return request_.Url(); }

    // The body opened as a bundle, at once, on the first call after a successful
    // transfer; later calls return the same bundle. nullptr while in flight, after a
    // failed transfer, for a body that is not a bundle, and after Release when it was
    // never opened.
    std::shared_ptr<Bundle> GetBundle() const;
    void Release();

private:
    explicit BundleRequest(UrlRequest request) : request_(std::move(request)) {}
    UrlRequest request_;
    mutable std::shared_ptr<Bundle> bundle_;
    mutable bool opened_ = false;
};

}  // namespace bs
