#include "player/serve/content_tree_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "player/serve/request_path.h"

namespace bs::serve {
namespace {

const char* ContentType(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".json") return "application/json";
    if (extension == ".png") return "image/png";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

std::unique_ptr<httplib::Server> MakeServer(const std::optional<TlsFiles>& tls) {
    if (!tls) return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(tls->certificateFile.c_str(), tls->keyFile.c_str());
    if (!server->is_valid())
        throw Error("serve: cannot load the certificate " + tls->certificateFile + " with the key " + tls->keyFile);
    return server;
}

}  // namespace

struct ContentTreeServer::Impl {
    explicit Impl(std::unique_ptr<httplib::Server> owned, bool secure)
        : owned(std::move(owned)), server(*this->owned), secure(secure) {}

    std::filesystem::path root;
    std::string host;
    RequestLogger logger;
    std::mutex logMutex;
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& server;
    bool secure = false;
    std::thread thread;
    int port = -1;

    void Handle(const httplib::Request& request, httplib::Response& response) {
        const std::optional<std::filesystem::path> file = MapRequestPath(root, request.path);
        if (!file) {
            response.status = 403;
            response.set_content("forbidden\n", "text/plain");
            return;
        }
        std::error_code error;
        std::ifstream in;
        if (std::filesystem::is_regular_file(*file, error)) in.open(*file, std::ios::binary);
        if (!in.is_open() || !in) {
            response.status = 404;
            response.set_content("not found\n", "text/plain");
            return;
        }
        std::string body(std::istreambuf_iterator<char>(in), {});
        response.set_content(std::move(body), ContentType(*file));
    }
};

ContentTreeServer::ContentTreeServer(std::string root, std::string host, int port, RequestLogger logger,
                                     std::optional<TlsFiles> tls)
    : impl_(std::make_unique<Impl>(MakeServer(tls), tls.has_value())) {
    Impl& impl = *impl_;
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) throw Error("serve: " + root + " is not a folder");
    impl.root = root;
    impl.host = std::move(host);
    impl.logger = std::move(logger);
    // A boot opens a handful of connections at once; idle keep-alive connections must
    // not hold every worker while a new one waits.
    impl.server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    impl.server.set_keep_alive_timeout(2);
    impl.server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
        impl.Handle(request, response);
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
        throw Error("serve: cannot listen on " + impl.host + (port ? ":" + std::to_string(port) : std::string()) +
                    (port ? " (is the port taken by another program?)" : ""));
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    for (int i = 0; i < 5000 && !impl.server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!impl.server.is_running()) {
        Stop();
        throw Error("serve: the server did not start listening");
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
