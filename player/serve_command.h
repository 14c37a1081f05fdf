#pragma once
// `bootshell serve DIR [--port N] [--host H]`: serves a content tree over HTTP until
// interrupted, one line per request on stdout.
#include <string>

namespace CLI {
class App;
}

namespace bs::player {

struct ServeOptions {
    std::string folder;
    std::string host = "127.0.0.1";
    int port = 8000;
};

CLI::App& AddServeCommand(CLI::App& program, ServeOptions& options);

// Returns 0 after SIGINT or SIGTERM, 1 when the server cannot start.
int Serve(const ServeOptions& options);

}  // namespace bs::player
