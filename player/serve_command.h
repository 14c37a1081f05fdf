#pragma once
// `bootshell serve DIR [--port N] [--host H] [--tls CERT KEY]`: serves a content tree
// over HTTP, or HTTPS with --tls, until interrupted, one line per request on stdout.
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace bs::player {

struct ServeOptions {
    std::string folder;
    std::string host = "127.0.0.1";
    int port = 8000;
    // Empty, or the certificate and key PEM files to answer over HTTPS with.
    std::vector<std::string> tls;
};

CLI::App& AddServeCommand(CLI::App& program, ServeOptions& options);

// Returns 0 after SIGINT or SIGTERM, 1 when the server cannot start.
int Serve(const ServeOptions& options);

}  // namespace bs::player
