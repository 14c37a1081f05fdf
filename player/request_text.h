#pragma once
// How a run's lines name a request: by the file its address ends in, and by what went
// wrong with it, in the words the final line and the release check share.
#include <string>

#include "platform/url_request.h"

namespace bs::player {

// The last path segment of an address, its query and fragment left out.
std::string FileOfUrl(const std::string& url);

// "HTTP 404" for a status the server refused with, else the transport's error, else the
// result's name.
std::string FetchErrorText(const RequestState& request);

}  // namespace bs::player
