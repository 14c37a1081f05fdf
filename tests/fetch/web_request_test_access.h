#pragma once
// Reaches the fetcher's internal rule table and its iOS package read for tests.
#include "fetch/web_request.h"

namespace bs {

class WebRequestTestAccess {
public:
    static bool IsRetriableError(RequestResult result, long responseCode) {
        return WebRequest::IsRetriableError(result, responseCode);
    }
    static Routine DownloadFromStreamingAssetsIOS(WebRequest& fetcher) {
        return fetcher.DownloadFromStreamingAssetsIOS();
    }
};

}  // namespace bs
