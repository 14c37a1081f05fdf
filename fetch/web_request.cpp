// PLACEHOLDER behaviour of the bundle fetcher; see web_request.h.
#include "fetch/web_request.h"

namespace bs {

void WebRequest::DoStart(BundleCallback callback) {
    if (callback) callback(nullptr);
}

void WebRequest::Destory(bool) {}

}  // namespace bs
