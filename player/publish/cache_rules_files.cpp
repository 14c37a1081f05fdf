/*
 * Walks a published folder for the relative paths of its files, builds the headers text from that
 * list and the nginx snippet without it, and writes both at the root, so it must run once the
 * other files are in place.
 */
#include "player/publish/cache_rules_files.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "player/serve/cache_rules.h"

namespace bs::publish {

void WriteCacheRules(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = std::filesystem::relative(entry.path(), folder).generic_string();
        // Leaving out its own two outputs lets a second run over an unchanged folder produce the
        // same list as the first.
        if (path == serve::kHeadersFileName || path == serve::kNginxSnippetFileName) continue;
        // The release history is for rollbacks on the publishing side; devices never ask for it.
        if (path.rfind("releases/", 0) == 0) continue;
        paths.push_back(path);
    }
    // Directory iteration has no set order; sorting keeps the list the same between runs and
    // machines.
    std::sort(paths.begin(), paths.end());
    const std::string headers = serve::HeadersFile(paths);
    const std::string nginx = serve::NginxSnippet();
    Files::WriteAllBytes(Files::Combine(folder, serve::kHeadersFileName), ByteView(reinterpret_cast<const std::uint8_t*>(headers.data()), headers.size()));
    Files::WriteAllBytes(Files::Combine(folder, serve::kNginxSnippetFileName), ByteView(reinterpret_cast<const std::uint8_t*>(nginx.data()), nginx.size()));
}

}  // namespace bs::publish
