#include "player/serve/content_tree_server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "player/serve/bounded_server.h"
#include "player/serve/cache_rules.h"
#include "player/serve/content_tree.h"
#include "player/serve/content_types.h"
#include "player/serve/worker_pool.h"

namespace bs::serve {
namespace {

// Changes whenever the file is rewritten, as a static host's does: its modification
// time and its size.
std::string EtagOf(const struct stat& status) {
    const auto modified = static_cast<unsigned long long>(status.st_mtim.tv_sec) * 1000000000ull +
                          static_cast<unsigned long long>(status.st_mtim.tv_nsec);
    char text[64];
    std::snprintf(text, sizeof text, "\"%llx-%llx\"", modified, static_cast<unsigned long long>(status.st_size));
    return text;
}

// Files up to this size are read whole into the answer; larger ones stream from the
// open file as the client takes them.
constexpr std::size_t kReadWhole = 64 * 1024;

// Reads `length` bytes at `offset`; false on a read error or a file that shrank.
bool ReadAt(int fd, char* out, std::size_t length, off_t offset) {
    while (length > 0) {
        const ssize_t got = pread(fd, out, length, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        length -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// Streams [offset, offset + length) of the open file in pieces.
bool SendRange(const std::shared_ptr<OpenFile>& file, std::size_t offset, std::size_t length,
               httplib::DataSink& sink) {
    char buffer[64 * 1024];
    while (length > 0) {
        const std::size_t piece = std::min(length, sizeof buffer);
        if (!ReadAt(file->Fd(), buffer, piece, static_cast<off_t>(offset)) || !sink.write(buffer, piece)) return false;
        offset += piece;
        length -= piece;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// If-None-Match compares weakly: "W/" prefixes are ignored, "*" matches any file.
bool MatchesAny(std::string_view list, const std::string& etag) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view tag = Trim(list.substr(start, end - start));
        if (tag == "*") return true;
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == etag) return true;
        start = end + 1;
    }
    return false;
}

// Over HTTPS the library's own socket loop stays (it wraps each connection in TLS), with
// the same workers and its per-operation timeouts.
std::unique_ptr<httplib::Server> MakeSecureServer(const TlsFiles& tls, const ServeLimits& limits) {
    auto server = std::make_unique<httplib::SSLServer>(tls.certificateFile.c_str(), tls.keyFile.c_str());
    if (!server->is_valid())
        throw Error("cannot load the certificate " + tls.certificateFile + " with the key " + tls.keyFile);
    server->new_task_queue = [maxWorkers = limits.maxWorkers] { return new WorkerPool(maxWorkers); };
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.requestTimeout).count();
    server->set_read_timeout(seconds, 0);
    server->set_write_timeout(seconds, 0);
    server->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.keepAliveTimeout).count());
    // Small responses leave at once instead of waiting on the client's acknowledgement.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(kRequestsPerConnection);
    return server;
}

}  // namespace

struct ContentTreeServer::Impl {
    Impl(std::unique_ptr<httplib::Server> owned, BoundedServer* bounded, bool secure)
        : owned(std::move(owned)), server(*this->owned), bounded(bounded), secure(secure) {}

    std::unique_ptr<ContentTree> tree;
    std::string host;
    RequestLogger logger;
    std::mutex logMutex;
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& server;
    // The plain server keeps to the limits; nullptr over HTTPS.
    BoundedServer* bounded = nullptr;
    bool secure = false;
    std::thread thread;
    int port = -1;

    // Answers every request before the library's routing: refuses what leaves the
    // folder, answers what is no file, revalidations and stale ranges, and the file
    // itself from what was opened, with its validator and cache rule. The library cuts
    // the file to the ranges asked for (206, or 416 past its end) and leaves the body
    // out of a HEAD. Methods other than GET and HEAD find no handler (404).
    httplib::Server::HandlerResponse Answer(const httplib::Request& request, httplib::Response& response) {
        const TreeFile opened = tree->Open(request.path);
        if (opened.outcome == TreeFile::Outcome::Forbidden) {
            response.status = 403;
            response.set_content("forbidden\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (opened.outcome == TreeFile::Outcome::Missing) return NotFound(response);
        const std::string etag = EtagOf(opened.status);
        response.set_header("ETag", etag);
        response.set_header("Cache-Control", CacheControlFor(request.path));
        response.set_header("Accept-Ranges", "bytes");
        if (request.method != "GET" && request.method != "HEAD") return httplib::Server::HandlerResponse::Unhandled;
        if (request.has_header("If-None-Match") && MatchesAny(request.get_header_value("If-None-Match"), etag)) {
            response.status = 304;
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::shared_ptr<OpenFile> file = opened.file;
        const auto size = static_cast<std::size_t>(opened.status.st_size);
        const char* type = ContentTypeOf(request.path);
        // A range of a file that changed since the client's copy would splice two
        // files: the whole file goes out instead. The library cuts every body it is
        // given to the ranges asked for, except a chunked one.
        if (request.has_header("Range") && request.has_header("If-Range") &&
            Trim(request.get_header_value("If-Range")) != etag) {
            response.status = 200;
            auto sent = std::make_shared<std::size_t>(0);
            response.set_chunked_content_provider(type, [file, size, sent](std::size_t, httplib::DataSink& sink) {
                const std::size_t piece = std::min<std::size_t>(size - *sent, 64 * 1024);
                if (piece > 0 && !SendRange(file, *sent, piece, sink)) return false;
                *sent += piece;
                if (*sent == size) sink.done();
                return true;
            });
            return httplib::Server::HandlerResponse::Handled;
        }
        if (size <= kReadWhole && request.method == "GET") {
            std::string body(size, '\0');
            if (!ReadAt(file->Fd(), body.data(), size, 0)) return NotFound(response);
            response.set_content(std::move(body), type);
            return httplib::Server::HandlerResponse::Handled;
        }
        response.set_content_provider(size, type,
                                      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          return SendRange(file, offset, length, sink);
                                      });
        return httplib::Server::HandlerResponse::Handled;
    }

    static httplib::Server::HandlerResponse NotFound(httplib::Response& response) {
        response.status = 404;
        response.set_content("not found\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }
};

std::unique_ptr<ContentTreeServer::Impl> ContentTreeServer::MakeImpl(const std::optional<TlsFiles>& tls,
                                                                     const ServeLimits& limits) {
    if (tls) return std::make_unique<Impl>(MakeSecureServer(*tls, limits), nullptr, true);
    auto bounded = std::make_unique<BoundedServer>(limits);
    BoundedServer* raw = bounded.get();
    return std::make_unique<Impl>(std::move(bounded), raw, false);
}

ContentTreeServer::ContentTreeServer(std::string root, std::string host, int port, RequestLogger logger,
                                     std::optional<TlsFiles> tls, ServeLimits limits)
    : impl_(MakeImpl(tls, limits)) {
    Impl& impl = *impl_;
    impl.tree = std::make_unique<ContentTree>(root);
    impl.host = std::move(host);
    impl.logger = std::move(logger);
    impl.server.set_pre_routing_handler([&impl](const httplib::Request& request, httplib::Response& response) {
        return impl.Answer(request, response);
    });
    impl.server.set_logger([&impl](const httplib::Request& request, const httplib::Response& response) {
        if (!impl.logger) return;
        const std::string& target = request.target.empty() ? request.path : request.target;
        std::lock_guard lock(impl.logMutex);
        impl.logger(request.method + " " + target + " " + std::to_string(response.status));
    });
    // The library's default options add SO_REUSEPORT, with which a second server binds a
    // port that one already listens on and the requests are split between the two
    // folders. SO_REUSEADDR alone still allows a restart while old connections linger.
    impl.server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
    });
    impl.port = port == 0 ? impl.server.bind_to_any_port(impl.host.c_str())
                          : (impl.server.bind_to_port(impl.host.c_str(), port) ? port : -1);
    if (impl.port <= 0)
        throw Error("cannot listen on " + impl.host + (port ? ":" + std::to_string(port) : std::string()) +
                    (port ? " (is the port taken by another program?)" : ""));
    if (impl.bounded) impl.bounded->WidenAcceptQueue();
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    for (int i = 0; i < 5000 && !impl.server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!impl.server.is_running()) {
        Stop();
        throw Error("the server did not start listening");
    }
}

ContentTreeServer::~ContentTreeServer() { Stop(); }

int ContentTreeServer::Port() const { return impl_->port; }

std::string ContentTreeServer::BaseUrl() const {
    return (impl_->secure ? "https://" : "http://") + impl_->host + ":" + std::to_string(impl_->port) + "/";
}

void ContentTreeServer::Stop() {
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace bs::serve
