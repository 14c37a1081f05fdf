/*
 * Derives the short names that describe a request in a run's messages.
 */
#include "player/request_text.h"

#include <string_view>

namespace bs::player {

std::string FileOfUrl(const std::string& url) {
    std::string_view path = url;
    // The query goes first, as it may hold slashes: "a/b.txt?p=x/y" gives "b.txt", and "a/" gives
    // an empty name.
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FetchErrorText(const RequestState& request) {
    if (request.result == RequestResult::ProtocolError && request.responseCode > 0)
        return "HTTP " + std::to_string(request.responseCode);
    if (!request.error.empty()) return request.error;
    return std::string(RequestResultName(request.result));
}

}  // namespace bs::player
