#pragma once
// A small HTTP/1.1 load generator for loopback benchmarks: a number of kept-alive
// connections, each asking for one path again as soon as its answer is in, spread over a
// few threads. It frames answers by their Content-Length, which every static file
// server sends for a file; it is a measuring tool, not a client.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bs::bench {

struct LoadSettings {
    int port = 0;
    std::string path;
    int connections = 64;
    int threads = 4;
    // Whichever comes first ends the run.
    std::chrono::milliseconds duration{2000};
    std::size_t mostRequests = 5'000'000;
    // Answers that must carry exactly this many body bytes to count as good.
    std::size_t bodyBytes = 0;
};

struct LoadResult {
    std::size_t good = 0;      // 200 answers with the expected body length
    std::size_t bad = 0;       // any other answer
    std::size_t reconnects = 0;  // connections the server closed and that were opened again
    double seconds = 0;
    double RequestsPerSecond() const { return seconds > 0 ? static_cast<double>(good) / seconds : 0; }
};

LoadResult GenerateLoad(const LoadSettings& settings);

// Clients that each begin a request and add a byte of a header every `interval`, never
// finishing it, on a thread of their own; a client that is cut off connects again.
class SlowClients {
public:
    SlowClients(int port, int count, std::chrono::milliseconds interval);
    ~SlowClients();
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Asks for `path` `count` times, each on a fresh connection, one after another, within
// `bound`: the milliseconds each answer took, from the connect to its last byte.
std::vector<double> AnswerTimes(int port, const std::string& path, int count, std::chrono::milliseconds bound);

// Whether a connection to 127.0.0.1:port is accepted.
bool Accepts(int port);

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort();

}  // namespace bs::bench
