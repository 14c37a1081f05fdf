#include <cctype>

#include "platform/url_request.h"
#include "platform/text.h"

namespace bs {
namespace {

// Under means the folder itself or below it at a separator, so "/data/app2" is not
// under "/data/app".
bool IsUnder(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty() || path.substr(0, folder.size()) != folder) return false;
    if (path.size() == folder.size()) return true;
    return folder.back() == '/' || path[folder.size()] == '/';
}

}  // namespace

RequestSource ClassifyRequestSource(std::string_view url, std::string_view packageFolder,
                                    std::string_view dataFolder) {
    if (StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://"))
        return RequestSource::ContentServer;
    std::string_view path = url;
    if (StartsWithIgnoringCase(path, "file://")) path.remove_prefix(7);
    // The data folder is tested first, so a data folder nested in the package folder
    // still counts as the data folder.
    if (IsUnder(path, dataFolder)) return RequestSource::DataFolder;
    if (IsUnder(path, packageFolder)) return RequestSource::PackageFolder;
    return RequestSource::LocalFile;
}

}  // namespace bs
