/*
 * Pairs a URL request with an opener that loads the response body from memory as a bundle, or
 * gives null and sets the error text.
 */
#include "platform/bundle_request.h"

namespace bs {

namespace {
std::shared_ptr<Bundle> OpenBundle(const Bytes& body, std::string& error) {
    auto bundle = Bundle::LoadFromMemory(body);
    if (!bundle) error = "body does not open as a bundle";
    return bundle;
}
}  // namespace

BundleRequest BundleRequest::Get(std::string url) { return BundleRequest(UrlRequest::Get(std::move(url))); }

std::shared_ptr<Bundle> BundleRequest::GetBundle() const { return Decoded(&OpenBundle); }

}  // namespace bs
