#pragma once
// The Content-Type a file is served with, from its extension.
#include <string_view>

namespace bs::serve {

// The tree's own kinds (configuration and manifest JSON, pictures, bundles, versioned
// hot-update files, signatures) and the common kinds of the web; "text/plain" for the
// rest, as the HTTP library answers files it does not know.
const char* ContentTypeOf(std::string_view fileName);

}  // namespace bs::serve
