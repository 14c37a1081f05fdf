#pragma once
// Serves a folder over HTTP GET (and HEAD), as a content server would:
//
//   ContentTreeServer server("site");                    // 127.0.0.1, a free port
//   ... boot against server.BaseUrl() ...                // "http://127.0.0.1:PORT/"
//
// 200 with the file, 404 for a missing file or a folder, 403 for a path that leaves the
// folder (request_path.h). Requests are answered on the server's own threads until it
// is stopped or destroyed; slow or stalled clients are cut off by the limits
// (serve_limits.h). Given a certificate and its key it answers over HTTPS.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "player/serve/serve_limits.h"

namespace bs::serve {

// PEM files: the server's certificate (any intermediate ones after it) and its key.
struct TlsFiles {
    std::string certificateFile;
    std::string keyFile;
};

class ContentTreeServer {
public:
    // One line per answered request: method, path as sent, status ("GET //GameConf/a.json 200").
    // Called on the server's threads, one call at a time.
    using RequestLogger = std::function<void(const std::string& line)>;

    // port 0 takes a free one. Raises bs::Error when the folder is missing, the address
    // cannot be bound, or the certificate or its key cannot be loaded.
    explicit ContentTreeServer(std::string root, std::string host = "127.0.0.1", int port = 0,
                               RequestLogger logger = {}, std::optional<TlsFiles> tls = std::nullopt,
                               ServeLimits limits = {});
    ~ContentTreeServer();
    ContentTreeServer(const ContentTreeServer&) = delete;
    ContentTreeServer& operator=(const ContentTreeServer&) = delete;

    int Port() const;
    // "http://HOST:PORT/" ("https://" with TLS), ending in "/" as the shell's base address must.
    std::string BaseUrl() const;
    // Stops answering and waits for the server's threads; a second call does nothing.
    void Stop();

private:
    struct Impl;
    static std::unique_ptr<Impl> MakeImpl(const std::optional<TlsFiles>& tls, const ServeLimits& limits);
    std::unique_ptr<Impl> impl_;
};

}  // namespace bs::serve
