#pragma once
// What a failed TLS set-up reads as: which host, and why, in the words a developer
// searching for the cause needs ("certificate verify failed for https://host:443:
// self-signed certificate"), instead of curl's generic texts.
#include <optional>
#include <string>

#include <curl/curl.h>

namespace bs {

// The error text of a transfer that ended with code, or nothing when code is no TLS
// failure. curlText is curl's own error buffer for the transfer.
std::optional<std::string> DescribeTlsFailure(CURL* easy, CURLcode code, const std::string& curlText);

}  // namespace bs
