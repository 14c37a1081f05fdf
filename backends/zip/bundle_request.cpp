/*
 * Fetches a bundle from a URL: the request's body is copied into Bundle::LoadFromMemory as its
 * decoding step.
 */
#include "platform/bundle_request.h"

namespace bs {

namespace {
std::shared_ptr<Bundle> OpenBundle(const Bytes& body) { return Bundle::LoadFromMemory(body); }
}  // namespace

BundleRequest BundleRequest::Get(std::string url) { return BundleRequest(UrlRequest::Get(std::move(url))); }

std::shared_ptr<Bundle> BundleRequest::GetBundle() const { return Decoded(&OpenBundle); }

}  // namespace bs
