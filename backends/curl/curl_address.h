#pragma once
// Turns a request address into what curl is given: http(s) addresses as they are,
// local paths and "file://" + path into a file URL whose path is percent-encoded, so
// spaces, '%', '#', '?' and non-ASCII names reach the file system unchanged.
#include <string>
#include <string_view>

namespace bs {

struct CurlAddress {
    std::string url;
    bool isFile = false;
};

CurlAddress ToCurlAddress(std::string_view address);

}  // namespace bs
