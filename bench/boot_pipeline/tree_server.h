#pragma once
// The server a benchmark's published tree is served from, chosen with BS_BENCH_SERVER:
//   content (default)  the tests' loopback content server, in this process
//   serve              `bootshell serve` of this build, a child process
//   nginx              nginx from PATH, a child process (daemon off, a few workers)
// Whatever the kind, Root() is the folder to publish into and BaseUrl() its address; the
// address is known before anything is published, since the tree names its own server.
#include <filesystem>
#include <memory>
#include <string>

namespace bs::bench {

class TreeServer {
public:
    virtual ~TreeServer() = default;
    virtual const std::filesystem::path& Root() const = 0;
    virtual std::string BaseUrl() const = 0;
    // Starts answering once the tree is published (a no-op for a server that already does).
    virtual void Start() {}
};

// The kind BS_BENCH_SERVER names; raises std::runtime_error for an unknown kind.
std::unique_ptr<TreeServer> MakeTreeServer();
std::string TreeServerKind();

}  // namespace bs::bench
