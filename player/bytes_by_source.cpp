/*
 * Adds the bytes of recorded requests to one of four totals, chosen by classifying each request's
 * URL against the package and data folders.
 */
#include "player/bytes_by_source.h"

namespace bs::player {

BytesBySource CountBytesBySource(const std::vector<RequestRecorder::Entry>& requests, std::string_view packageFolder,
                                 std::string_view dataFolder) {
    BytesBySource total;
    for (const auto& entry : requests) {
        // Without a default case, a source other than these four would add to no total.
        switch (ClassifyRequestSource(entry.request->url, packageFolder, dataFolder)) {
            case RequestSource::ContentServer: total.contentServer += entry.bytes; break;
            case RequestSource::DataFolder: total.dataFolder += entry.bytes; break;
            case RequestSource::PackageFolder: total.packageFolder += entry.bytes; break;
            case RequestSource::LocalFile: total.localFile += entry.bytes; break;
        }
    }
    return total;
}

}  // namespace bs::player
