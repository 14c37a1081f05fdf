#pragma once
// What one client may cost the content server. A client that sends a byte now and then
// must not hold a worker for good, and a few such clients must not leave the others
// waiting.
#include <chrono>
#include <cstddef>

namespace bs::serve {

struct ServeLimits {
    // A request (line, headers, body) must arrive whole within this from its first
    // byte: the time does not start again with each byte.
    std::chrono::milliseconds requestTimeout{10000};
    // How long an open connection may wait for its next request.
    std::chrono::milliseconds keepAliveTimeout{2000};
    // An answer must leave at this pace (bytes a second) on average, after a first
    // requestTimeout of grace, or the connection is closed.
    std::size_t minSendRate = 16 * 1024;
    // Requests are answered at once up to this many; more wait for a free worker. Over
    // plain HTTP a connection holds a worker only while a request of it is answered;
    // over HTTPS for as long as it is open.
    std::size_t maxWorkers = 256;
};

}  // namespace bs::serve
