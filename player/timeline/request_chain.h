#pragma once
// How the content server's requests of a run lie in time: each one's start and end in
// milliseconds since the run began, and the longest chain of requests one after
// another (each started after the one before it had been handed to the main thread),
// the round trips a boot could not overlap.
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/url_request.h"

namespace bs::player {

// Milliseconds from `began` to `at`; 0 for a moment never set (the clock's epoch).
double MillisecondsSince(std::chrono::steady_clock::time_point began, std::chrono::steady_clock::time_point at);

// Only finished requests to an http:// or https:// address count; reads of the package
// and data folders are no round trip.
std::size_t LongestRequestChain(const std::vector<std::shared_ptr<const RequestState>>& requests);

}  // namespace bs::player
