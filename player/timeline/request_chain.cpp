#include "player/timeline/request_chain.h"

#include <algorithm>
#include <string_view>

namespace bs::player {

double MillisecondsSince(std::chrono::steady_clock::time_point began, std::chrono::steady_clock::time_point at) {
    if (at == std::chrono::steady_clock::time_point{}) return 0;
    return std::chrono::duration<double, std::milli>(at - began).count();
}

std::size_t LongestRequestChain(const std::vector<std::shared_ptr<const RequestState>>& requests) {
    std::vector<const RequestState*> remote;
    for (const auto& r : requests) {
        const std::string_view url = r->url;
        const bool server = url.starts_with("http://") || url.starts_with("https://");
        if (server && r->IsDone() && r->handedOverAt != std::chrono::steady_clock::time_point{}) remote.push_back(r.get());
    }
    std::sort(remote.begin(), remote.end(),
              [](const RequestState* a, const RequestState* b) { return a->startedAt < b->startedAt; });
    // Each request's longest chain ending in it: one more than the longest of those that
    // the main thread had been handed when it started. A transfer that had finished on
    // the transport's thread but was not yet handed over cannot have led to it.
    std::vector<std::size_t> chain(remote.size(), 1);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < remote.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            if (remote[j]->handedOverAt <= remote[i]->startedAt) chain[i] = std::max(chain[i], chain[j] + 1);
        longest = std::max(longest, chain[i]);
    }
    return longest;
}

}  // namespace bs::player
