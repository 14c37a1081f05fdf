#include "fetch/local_file_read.h"

#include "platform/log.h"
#include "platform/url_request.h"

namespace bs {

// The parameters are taken by value so they live in the coroutine across co_await, where
// references could dangle.
Routine ReadLocalFile(std::string path, std::function<void(Bytes)> onBytes, std::function<void()> onFailure) {
    Log::Info(path);
    auto request = UrlRequest::Get("file://" + path);
    co_await request.Send();
    if (!request.Error().empty() || request.Result() != RequestResult::Success) {
        Log::Error(request.Error().empty() ? "file://" + path + ": " + std::string(RequestResultName(request.Result()))
                                           : request.Error());
        request.Release();
        if (onFailure) onFailure();
        co_return;
    }
    Bytes bytes = request.TakeData();
    if (onBytes) onBytes(std::move(bytes));
}

}  // namespace bs
