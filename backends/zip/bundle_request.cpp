#include "platform/bundle_request.h"

namespace bs {

BundleRequest BundleRequest::Get(std::string url) { return BundleRequest(UrlRequest::Get(std::move(url))); }

std::shared_ptr<Bundle> BundleRequest::GetBundle() const {
    if (opened_ || !request_.Valid() || !request_.IsDone()) return bundle_;
    opened_ = true;
    if (request_.Result() == RequestResult::Success) bundle_ = Bundle::LoadFromMemory(request_.Data());
    return bundle_;
}

void BundleRequest::Release() { request_.Release(); }

}  // namespace bs
