#pragma once
// A loopback content server over a temporary folder, for tests of everything that
// downloads. It serves the folder's files by request path and injects faults per path:
//
//   ContentServer server;
//   server.WriteFile("GameConf/hotUpdateConf_1.0.json", R"({"version":"1.1"})");
//   server.FailWith("/HotUpdate/dll_1.1.json", 503, 1);   // the first request only
//   ... GET server.BaseUrl() + "HotUpdate/dll_1.1.json" ...
//   EXPECT_EQ(server.RequestLog().back(), "/HotUpdate/dll_1.1.json");
//
// A fault names the request path as it arrived (repeated slashes kept, percent escapes
// either kept or decoded). Repeated slashes are collapsed only to find the file, so
// "//GameConf/x" serves GameConf/x.
//
// Every file is answered with an ETag of its content and honours Range, with If-Range
// compared to that ETag, as a static host or CDN does; rewriting a file changes its ETag.
//
// Given a TLS identity it answers over HTTPS instead, with the same files and faults
// (tests/support/tls makes the certificates):
//
//   ContentServer server(certificates.Issue("loopback", {"127.0.0.1"}));
//   server.BaseUrl();                                     // "https://127.0.0.1:PORT/"
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "tests/support/content_server/temp_dir.h"

namespace bs::test {

// A server certificate (PEM, the chain below the authority may follow it) and its key.
struct TlsIdentity {
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;
};

class ContentServer {
public:
    ContentServer();
    // Raises bs::Error when the certificate or the key cannot be loaded.
    explicit ContentServer(const TlsIdentity& tls);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    const std::filesystem::path& Root() const;
    int Port() const;
    // "http://127.0.0.1:PORT/", or "https://..." for a server with a TLS identity.
    std::string BaseUrl() const;

    // Writes a file below Root, creating its folders; returns its full path.
    std::filesystem::path WriteFile(std::string_view relativePath, const Bytes& bytes);
    std::filesystem::path WriteFile(std::string_view relativePath, std::string_view text);

    // Answers the next `times` requests of path with status (negative: every request).
    void FailWith(std::string path, int status, int times = -1);
    // Waits before answering every request of path.
    void Delay(std::string path, std::chrono::milliseconds delay);
    // Sends the headers and half the body, then resets the connection.
    void ResetMidBody(std::string path);
    // Announces the whole length, sends half the body, then closes the connection.
    void TruncateBody(std::string path);
    // Answers the headers, announcing the file's length, then sends nothing and holds the
    // connection until the server stops.
    void Stall(std::string path);
    // Sends the body one byte per interval, announced at its full length.
    void Trickle(std::string path, std::chrono::milliseconds interval);
    // Sends the stored bytes as they are with "Content-Encoding: gzip", so the file must
    // already be a gzip member; the client undoes the encoding.
    void EncodeAsGzip(std::string path);
    // Answers a Range request of path with the whole file (200), as servers without range
    // support do.
    void IgnoreRange(std::string path);
    // Answers a Range request of path with the range asked for (206) but a Content-Range
    // whose total is `total`, not the file's length.
    void MisstateRangeTotal(std::string path, std::uint64_t total);
    // Removes every fault.
    void ClearFaults();

    // The request targets received, in order of arrival, exactly as sent.
    std::vector<std::string> RequestLog() const;
    // The Range header of each request, in order of arrival ("" when it had none).
    std::vector<std::string> RangeLog() const;
    // The status each request was answered with, in the order answered.
    struct Answer {
        std::string target;
        int status = 0;
    };
    std::vector<Answer> AnswerLog() const;
    // For each request in order of arrival: whether its connection resumed a TLS session
    // (false over plain HTTP).
    std::vector<bool> ResumedLog() const;
    // How many client connections the requests so far came over.
    std::size_t ClientConnections() const;

private:
    // Binds a free loopback port and starts answering on the server's own thread.
    void Listen();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bs::test
