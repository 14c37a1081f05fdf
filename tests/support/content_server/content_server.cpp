/*
 * Runs an HTTP or HTTPS server on its own thread and answers GET requests from a temporary folder,
 * bending the answers by per-path faults. Tests change the fault table from their thread while
 * library workers read it, so one mutex guards the table, the logs and the stop flag. Each request
 * is logged, takes a copy of its fault, and then passes the delay, injected status, file lookup,
 * cache and range checks before any body fault. Body providers run after the handler has returned,
 * so they share ownership of the bytes they send.
 */
#include "tests/support/content_server/content_server.h"

#include <optional>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/error.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

enum class BodyFault { None, Reset, Truncate, Stall, Trickle };

// The settings are independent, so one path can have, say, a delay and a counted status together;
// the defaults leave an answer unchanged.
struct Fault {
    int status = 0;
    int times = 0;  // negative: every request
    std::chrono::milliseconds delay{0};
    BodyFault body = BodyFault::None;
    std::chrono::milliseconds trickleInterval{0};
    bool gzipEncoded = false;
    bool ignoreRange = false;
    std::optional<std::uint64_t> rangeTotal;
};

// Quoted, as HTTP writes an ETag; any change of the content changes it.
std::string EtagOf(const std::string& content) {
    return "\"" + std::to_string(std::hash<std::string>{}(content)) + "-" + std::to_string(content.size()) + "\"";
}

// Request path to a file below root; empty when it tries to leave the folder.
std::filesystem::path FileFor(const std::filesystem::path& root, std::string_view requestPath) {
    // Built part by part: "//GameConf/./x" gives root/GameConf/x, while "a/../b" gives an empty
    // path even though it would end up inside the root.
    std::filesystem::path file = root;
    std::size_t start = 0;
    // The <= gives an empty path one pass, which returns the root; after the last part start is
    // size + 1 and the loop ends.
    while (start <= requestPath.size()) {
        std::size_t end = requestPath.find('/', start);
        if (end == std::string_view::npos) end = requestPath.size();
        std::string_view part = requestPath.substr(start, end - start);
        if (part == "..") return {};
        if (!part.empty() && part != ".") file /= std::string(part);
        start = end + 1;
    }
    return file;
}

int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    // Equals no real port, so a socket of another family is passed over.
    return -1;
}

// The server library does not hand the connection's socket to a handler, so the reset
// fault finds it among this process's descriptors by its two ports. Disconnecting it
// (connect with AF_UNSPEC) sends RST at once and leaves the descriptor open for the
// library to close as usual; a plain close would be preceded by the library's own
// shutdown, whose FIN the client could read before any reset.
void ResetConnection(int localPort, int remotePort) {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return;
    while (dirent* entry = readdir(folder)) {
        int fd = std::atoi(entry->d_name);
        // Skips the standard streams, and also "." and "..", which atoi turns into 0.
        if (fd <= 2) continue;
        sockaddr_storage local{}, remote{};
        socklen_t localSize = sizeof local, remoteSize = sizeof remote;
        // Fails for descriptors that are not sockets; getpeername below also drops the listening
        // socket, which has no peer.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0) continue;
        // A client in this same process holds the other end with the two ports swapped, so only
        // the server's end matches.
        if (PortOf(local) != localPort || PortOf(remote) != remotePort) continue;
        linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        connect(fd, &unspecified, sizeof unspecified);
    }
    closedir(folder);
}

// The library cuts every body it was given to the request's ranges, but not a chunked
// one: that is how a whole answer goes out to a request that asked for a range.
void SendWhole(httplib::Response& response, int status, std::shared_ptr<std::string> body, const char* type) {
    response.status = status;
    // The lambda keeps the body alive by its shared pointer, because the library calls it after
    // the handler has returned.
    response.set_chunked_content_provider(type, [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) sink.write(body->data() + offset, body->size() - offset);
        sink.done();
        return true;
    });
}

}  // namespace

// Everything from stopping to clientPorts is touched by several threads and needs the mutex. The
// server, secure and port are set before the listening thread starts and can be read without it.
struct ContentServer::Impl {
    TempDir root;
    std::unique_ptr<httplib::Server> server;
    bool secure = false;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, Fault> faults;
    std::vector<std::string> log;
    std::vector<std::string> ranges;
    std::vector<ContentServer::Answer> answers;
    std::vector<bool> resumed;
    std::set<int> clientPorts;

    // The fault for either spelling of the path, with one use of a counted status spent.
    Fault Take(const std::string& rawPath, const std::string& decodedPath) {
        // The caller gets a copy, so a later ClearFaults or a new fault does not change a request
        // already under way. The raw spelling wins when both have an entry.
        std::lock_guard lock(mutex);
        auto it = faults.find(rawPath);
        if (it == faults.end()) it = faults.find(decodedPath);
        if (it == faults.end()) return {};
        Fault fault = it->second;
        // With status 503 and times 2, the first request leaves times 1, the second leaves times 0
        // and clears the stored status, and both copies still say 503; the third request is served
        // normally. A negative count is never lowered. Only the status is cleared, so a delay or
        // body fault on the same path stays.
        if (it->second.status != 0 && it->second.times > 0 && --it->second.times == 0) it->second.status = 0;
        // A count of 0 given from the start means no request fails.
        if (fault.times == 0) fault.status = 0;
        return fault;
    }

    bool Stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void Wait(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        // Returns at once when the server is already stopping, and early when it begins to, so no
        // delay holds up the destructor.
        stopped.wait_for(lock, delay, [this] { return stopping; });
    }

    void Handle(const httplib::Request& request, httplib::Response& response) {
        const std::string& target = request.target.empty() ? request.path : request.target;
        {
            // One lock covers all the pushes, so the same index in log, ranges and resumed is the
            // same request even when workers run in parallel.
            std::lock_guard lock(mutex);
            log.push_back(target);
            ranges.push_back(request.get_header_value("Range"));
            clientPorts.insert(request.remote_port);
            // Over plain HTTP the ssl pointer is null and the entry is false.
            resumed.push_back(request.ssl != nullptr && SSL_session_reused(request.ssl) == 1);
        }
        // Faults are looked up without the query: "/a%20b?v=1" is tried as "/a%20b", then in its
        // decoded form "/a b".
        const std::string rawPath = target.substr(0, target.find('?'));
        Fault fault = Take(rawPath, request.path);
        if (fault.delay.count() > 0) Wait(fault.delay);
        if (fault.status != 0) {
            // Sent whole, so a Range header on the request does not cut the error text.
            SendWhole(response, fault.status,
                      std::make_shared<std::string>("injected status " + std::to_string(fault.status) + "\n"),
                      "text/plain");
            return;
        }
        auto file = FileFor(root.Path(), request.path);
        std::ifstream in(file, std::ios::binary);
        // The empty path is a refused "..", and the regular-file check turns a folder into a 404.
        if (file.empty() || !std::filesystem::is_regular_file(file) || !in) {
            response.status = 404;
            response.set_content("not found\n", "text/plain");
            return;
        }
        // Read anew for each request, so a file rewritten between two requests is served with its
        // new content and ETag.
        auto body = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (fault.gzipEncoded) response.set_header("Content-Encoding", "gzip");
        const std::string etag = EtagOf(*body);
        // Set ahead of the branches below, so 304, 206 and 200 answers all carry it.
        response.set_header("ETag", etag);
        // A client that holds this very file is told so, as a static web server does.
        if (fault.body == BodyFault::None && request.has_header("If-None-Match") &&
            request.get_header_value("If-None-Match") == etag) {
            response.status = 304;
            return;
        }
        const bool rangeAsked = request.has_header("Range");
        // A client resuming with an If-Range from before the file was rewritten fails this
        // comparison and gets the whole new file with 200, not a tail that does not fit its first
        // part.
        const bool rangeHonoured = !fault.ignoreRange && (!request.has_header("If-Range") || request.get_header_value("If-Range") == etag);
        if (fault.body == BodyFault::None && rangeAsked && !rangeHonoured) {
            SendWhole(response, 200, body, "application/octet-stream");
            return;
        }
        // A suffix range or a start past the end falls through to the ordinary answers. When the
        // start fits, this branch wins over a body fault on the same path.
        if (fault.rangeTotal && rangeAsked && !request.ranges.empty() && request.ranges[0].first >= 0 &&
            static_cast<std::size_t>(request.ranges[0].first) < body->size()) {
            const auto from = static_cast<std::size_t>(request.ranges[0].first);
            response.status = 206;
            // For a 10-byte file, "bytes=4-" and a stated total of 99, this says "bytes 4-9/99"
            // and six bytes follow.
            response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                     std::to_string(body->size() - 1) + "/" +
                                                     std::to_string(*fault.rangeTotal));
            // The bytes are already cut; a chunked body keeps the library from applying the range
            // to them again.
            SendWhole(response, 206, std::make_shared<std::string>(body->substr(from)), "application/octet-stream");
            return;
        }
        if (fault.body == BodyFault::None) {
            response.set_content(*body, "application/octet-stream");
            return;
        }
        if (fault.body == BodyFault::Stall || fault.body == BodyFault::Trickle) {
            // Zero marks a stall to the provider below; Trickle keeps its own interval at 1 ms or
            // more.
            const auto interval = fault.body == BodyFault::Stall ? std::chrono::milliseconds(0) : fault.trickleInterval;
            // At least one byte is announced, so an empty file also has a body for the client to
            // wait for.
            response.set_content_provider(
                std::max<std::size_t>(body->size(), 1), "application/octet-stream",
                [this, body, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (interval.count() == 0) {
                        // Ends early when the server stops; returning false then drops the
                        // connection.
                        Wait(std::chrono::hours(1));
                        return false;
                    }
                    Wait(interval);
                    // The second test covers the one byte announced for an empty file, which does
                    // not exist.
                    if (Stopping() || offset >= body->size()) return false;
                    // The library calls again with the offset moved on until the announced length
                    // is sent: 5 bytes at 100 ms take about half a second.
                    return sink.write(body->data() + offset, 1);
                });
            return;
        }
        const bool reset = fault.body == BodyFault::Reset;
        // Copied, because the provider runs after this handler and must not refer to the request.
        const int localPort = port, remotePort = request.remote_port;
        const std::size_t announced = std::max<std::size_t>(body->size(), 1);
        response.set_content_provider(
            announced, "application/octet-stream",
            // Half of what was asked for: the file, or the range of it a request named.
            [body, reset, localPort, remotePort](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // A whole 10-byte file sends 5 bytes; a one-byte file sends none, since the
                // division rounds down.
                if (offset < body->size()) sink.write(body->data() + offset, std::min(length, body->size() - offset) / 2);
                if (reset) {
                    // Let the half body reach the client before the reset overtakes it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    ResetConnection(localPort, remotePort);
                }
                // Failing the provider makes the server drop the connection mid-body.
                return false;
            });
    }
};

ContentServer::ContentServer() : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::Server>();
    Listen();
}

ContentServer::ContentServer(const TlsIdentity& tls) : impl_(std::make_unique<Impl>()) {
    auto server = std::make_unique<httplib::SSLServer>(tls.certificateFile.c_str(), tls.keyFile.c_str());
    // Checked before Listen, so a bad certificate raises an error while no thread is running yet.
    if (!server->is_valid())
        throw Error("ContentServer: cannot load the certificate " + tls.certificateFile.string() + " or its key " +
                    tls.keyFile.string());
    impl_->server = std::move(server);
    impl_->secure = true;
    Listen();
}

// The server must be in impl_ before this runs. Binding happens on the caller's thread, so the
// port is known, and BaseUrl usable, once the constructor returns.
void ContentServer::Listen() {
    Impl& impl = *impl_;
    httplib::Server& server = *impl.server;
    // More workers than the tests open connections, and short keep-alive, so a new
    // connection never queues behind idle ones.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_keep_alive_timeout(1);
    // A response leaves in two writes (head, then body); with Nagle's rule the second
    // waits for the peer's delayed acknowledgement, 40 ms per small response.
    server.set_tcp_nodelay(true);
    server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
        impl.Handle(request, response);
        // Taken only after Handle, which locks the same non-recursive mutex itself. The entry is
        // added before the body goes out, so a stalled or truncated answer is logged too.
        std::lock_guard lock(impl.mutex);
        // A handler that sets only content leaves the status to the library: 200.
        impl.answers.push_back(
            {request.target.empty() ? request.path : request.target, response.status == -1 ? 200 : response.status});
    });
    impl.port = server.bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) throw Error("ContentServer: cannot bind a port on 127.0.0.1");
    // listen_after_bind blocks until the server stops, hence a thread of its own.
    impl.thread = std::thread([&server] { server.listen_after_bind(); });
    if (!test::WaitUntil([&server] { return server.is_running(); }, std::chrono::seconds(10))) {
        server.stop();
        // An exception from a constructor skips the destructor, and destroying a thread that is
        // still joinable would end the process.
        impl.thread.join();
        throw Error("ContentServer: the server did not start listening");
    }
}

// The order matters: the flag is set under the mutex so no waiter misses it, the waiters are
// woken, and only then is the server stopped and joined. Without the wake-up a stalled worker
// could hold the join for up to an hour. Impl must outlive the workers, which use it until the
// join.
ContentServer::~ContentServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

const std::filesystem::path& ContentServer::Root() const { return impl_->root.Path(); }
int ContentServer::Port() const { return impl_->port; }
std::string ContentServer::BaseUrl() const {
    return (impl_->secure ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port) + "/";
}

std::filesystem::path ContentServer::WriteFile(std::string_view relativePath, const Bytes& bytes) {
    auto file = FileFor(Root(), relativePath);
    // Paths go through the same mapping as requests, so what is written here is found under the
    // same path; "", "." and "/" name the root itself and are refused.
    if (file.empty() || file == Root()) throw Error("ContentServer: bad file path " + std::string(relativePath));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out a write error, such as a full disk, before the path is returned.
    if (!out.flush()) throw Error("ContentServer: cannot write " + file.string());
    return file;
}

std::filesystem::path ContentServer::WriteFile(std::string_view relativePath, std::string_view text) {
    return WriteFile(relativePath, Bytes(text.begin(), text.end()));
}

void ContentServer::FailWith(std::string path, int status, int times) {
    std::lock_guard lock(impl_->mutex);
    // Creates the entry on first use and otherwise keeps its other settings; a second call
    // replaces both the status and what is left of the count.
    auto& fault = impl_->faults[std::move(path)];
    fault.status = status;
    fault.times = times;
}

void ContentServer::Delay(std::string path, std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[std::move(path)].delay = delay;
}

void ContentServer::ResetMidBody(std::string path) {
    std::lock_guard lock(impl_->mutex);
    // A path has one body fault at a time, so the last of ResetMidBody, TruncateBody, Stall and
    // Trickle wins.
    impl_->faults[std::move(path)].body = BodyFault::Reset;
}

void ContentServer::TruncateBody(std::string path) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[std::move(path)].body = BodyFault::Truncate;
}

void ContentServer::Stall(std::string path) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[std::move(path)].body = BodyFault::Stall;
}

void ContentServer::Trickle(std::string path, std::chrono::milliseconds interval) {
    std::lock_guard lock(impl_->mutex);
    auto& fault = impl_->faults[std::move(path)];
    fault.body = BodyFault::Trickle;
    // An interval of zero would be taken for a stall.
    fault.trickleInterval = std::max(interval, std::chrono::milliseconds(1));
}

void ContentServer::EncodeAsGzip(std::string path) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[std::move(path)].gzipEncoded = true;
}

void ContentServer::MisstateRangeTotal(std::string path, std::uint64_t total) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[std::move(path)].rangeTotal = total;
}

void ContentServer::IgnoreRange(std::string path) {
    std::lock_guard lock(impl_->mutex);
    // Has an effect only while the path has no body fault.
    impl_->faults[std::move(path)].ignoreRange = true;
}

void ContentServer::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    // Requests that already took their fault keep it: a stalled one stays stalled.
    impl_->faults.clear();
}

std::size_t ContentServer::ClientConnections() const {
    std::lock_guard lock(impl_->mutex);
    // Counts distinct client ports, so several requests over one kept-alive connection add one.
    return impl_->clientPorts.size();
}

std::vector<bool> ContentServer::ResumedLog() const {
    std::lock_guard lock(impl_->mutex);
    // Returned by value, as the other logs are, so a test can read it while workers go on
    // appending.
    return impl_->resumed;
}

std::vector<ContentServer::Answer> ContentServer::AnswerLog() const {
    std::lock_guard lock(impl_->mutex);
    // A delayed request is logged here after quicker ones, so the order can differ from
    // RequestLog.
    return impl_->answers;
}

std::vector<std::string> ContentServer::RangeLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ranges;
}

std::vector<std::string> ContentServer::RequestLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

}  // namespace bs::test
