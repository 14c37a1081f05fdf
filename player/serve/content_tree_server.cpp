#include "player/serve/content_tree_server.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "player/serve/bounded_server.h"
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

}  // namespace

struct ContentTreeServer::Impl {
    explicit Impl(ServeLimits limits) : server(limits) {}

    std::filesystem::path root;
    std::string host;
    RequestLogger logger;
    std::mutex logMutex;
    BoundedServer server;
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
                                     ServeLimits limits)
    : impl_(std::make_unique<Impl>(limits)) {
    Impl& impl = *impl_;
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) throw Error("serve: " + root + " is not a folder");
    impl.root = root;
    impl.host = std::move(host);
    impl.logger = std::move(logger);
    impl.server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
        impl.Handle(request, response);
    });
    impl.server.set_logger([&impl](const httplib::Request& request, const httplib::Response& response) {
        if (!impl.logger) return;
        const std::string& target = request.target.empty() ? request.path : request.target;
        std::lock_guard lock(impl.logMutex);
        impl.logger(request.method + " " + target + " " + std::to_string(response.status));
    });
    impl.port = port == 0 ? impl.server.bind_to_any_port(impl.host.c_str())
                          : (impl.server.bind_to_port(impl.host.c_str(), port) ? port : -1);
    if (impl.port <= 0)
        throw Error("serve: cannot listen on " + impl.host + (port ? ":" + std::to_string(port) : std::string()));
    impl.server.WidenAcceptQueue();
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
    return "http://" + impl_->host + ":" + std::to_string(impl_->port) + "/";
}

void ContentTreeServer::Stop() {
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace bs::serve
