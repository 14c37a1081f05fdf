// Link-time: defined once, in engine/web/bundle_request.cpp.
#pragma once
// A GET whose body is opened as a bundle:
//
//   auto request = BundleRequest::Get(url);
//   co_await request.Send();
//   if (auto bundle = request.GetBundle()) ...
#include <memory>
#include <string>

#include "platform/bundle.h"
#include "platform/decoded_request.h"

namespace bs {

class BundleRequest : public DecodedRequest<Bundle> {
public:
    BundleRequest() = default;
    static BundleRequest Get(std::string url);
    // Opened at once, on the main thread.
    std::shared_ptr<Bundle> GetBundle() const;

private:
    using DecodedRequest::DecodedRequest;
};

}  // namespace bs
