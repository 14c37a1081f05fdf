#include "player/serve/content_tree_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "player/serve/bounded_server.h"
#include "player/serve/cache_rules.h"
#include "player/serve/request_path.h"
#include "player/serve/worker_pool.h"

namespace bs::serve {
namespace {

// Changes whenever the file is rewritten, as a static host's does: its modification
// time and its size.
std::string EtagOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    const auto modified = std::filesystem::last_write_time(file, error).time_since_epoch().count();
    char text[64];
    std::snprintf(text, sizeof text, "\"%llx-%llx\"", static_cast<unsigned long long>(modified),
                  static_cast<unsigned long long>(size));
    return text;
}

// For the one answer the library does not write itself (a stale range).
const char* ContentType(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".json") return "application/json";
    if (extension == ".png") return "image/png";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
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
    return server;
}

}  // namespace

struct ContentTreeServer::Impl {
    Impl(std::unique_ptr<httplib::Server> owned, BoundedServer* bounded, bool secure)
        : owned(std::move(owned)), server(*this->owned), bounded(bounded), secure(secure) {}

    std::filesystem::path root;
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

    // Runs before the library's own file serving, which answers what this lets through
    // (the file's bytes, its content type, ranges and HEAD): refuses what leaves the
    // folder, answers what is no file, revalidations and stale ranges, and adds the
    // validator and the cache rule to every file.
    httplib::Server::HandlerResponse Screen(const httplib::Request& request, httplib::Response& response) {
        const std::optional<std::filesystem::path> file = MapRequestPath(root, request.path);
        if (!file) {
            response.status = 403;
            response.set_content("forbidden\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        std::error_code error;
        if (!std::filesystem::is_regular_file(*file, error)) {
            response.status = 404;
            response.set_content("not found\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string etag = EtagOf(*file);
        response.set_header("ETag", etag);
        response.set_header("Cache-Control", CacheControlFor(request.path));
        response.set_header("Accept-Ranges", "bytes");
        if (request.has_header("If-None-Match") && MatchesAny(request.get_header_value("If-None-Match"), etag)) {
            response.status = 304;
            return httplib::Server::HandlerResponse::Handled;
        }
        // A range of a file that changed since the client's copy would splice two
        // files: the whole file goes out instead. The library cuts every body it is
        // given to the ranges asked for, except a chunked one.
        if (request.has_header("Range") && request.has_header("If-Range") &&
            Trim(request.get_header_value("If-Range")) != etag) {
            auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
            if (!*stream) {
                response.status = 404;
                response.set_content("not found\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            response.status = 200;
            response.set_chunked_content_provider(ContentType(*file), [stream](std::size_t, httplib::DataSink& sink) {
                char buffer[64 * 1024];
                stream->read(buffer, sizeof buffer);
                if (stream->gcount() > 0 && !sink.write(buffer, static_cast<std::size_t>(stream->gcount())))
                    return false;
                if (!*stream) sink.done();
                return true;
            });
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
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
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) throw Error("" + root + " is not a folder");
    impl.root = root;
    impl.host = std::move(host);
    impl.logger = std::move(logger);
    impl.server.set_pre_routing_handler([&impl](const httplib::Request& request, httplib::Response& response) {
        return impl.Screen(request, response);
    });
    if (!impl.server.set_mount_point("/", impl.root.string())) throw Error("cannot serve " + root);
    for (const char* extension : {"bytes", "bundle", "sig", "part"})
        impl.server.set_file_extension_and_mimetype_mapping(extension, "application/octet-stream");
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
