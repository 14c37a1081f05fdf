#pragma once
// An HTTP/2 server over TLS on a free loopback port, serving the files of a temporary
// folder: nghttpd (Debian's nghttp2-server), run as a child process for the object's
// life. Its verbose log names every connection it accepts, so a test can tell how many
// connections a client used and which streams went over each.
//
//   Http2Server server(certificates.Issue("loopback", {"127.0.0.1"}));
//   server.WriteFile("HotUpdate/a.bytes", bytes);
//   ... fetch server.BaseUrl() + "HotUpdate/a.bytes" ...
//   EXPECT_EQ(server.Connections(), 1u);
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"

namespace bs::test {

class Http2Server {
public:
    // Raises bs::Error when nghttpd is not installed (naming the package) or does not
    // come up listening.
    explicit Http2Server(const TlsIdentity& tls);
    // Kills the server and reaps it.
    ~Http2Server();
    Http2Server(const Http2Server&) = delete;
    Http2Server& operator=(const Http2Server&) = delete;

    std::filesystem::path WriteFile(std::string_view relativePath, const Bytes& bytes);
    int Port() const { return port_; }
    // "https://127.0.0.1:PORT/"
    std::string BaseUrl() const;

    // TLS connections the server completed a handshake on so far.
    std::size_t Connections() const;
    // The paths requested so far, by the id the server gave the connection they came on.
    std::map<int, std::multiset<std::string>> RequestsByConnection() const;
    // The most streams that were open at one time on any connection: above one, the
    // connection carried requests side by side rather than one after another.
    std::size_t MostStreamsOpenAtOnce() const;
    // The server's verbose log so far, for a failure message.
    std::string Log() const;

private:
    bool TryStart(const TlsIdentity& tls, int port);
    void Stop();

    TempDir folder_;
    std::filesystem::path root_;
    std::filesystem::path logFile_;
    int pid_ = -1;
    int port_ = 0;
};

// Where nghttpd is installed; empty when it is not.
std::filesystem::path FindNghttpd();

}  // namespace bs::test
