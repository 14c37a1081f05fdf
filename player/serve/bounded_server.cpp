#include "player/serve/bounded_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "player/serve/deadline_stream.h"

namespace bs::serve {
namespace {

// After an answer, the worker waits up to this long for the connection's next request before
// handing it to the loop: a client that asks again at once (a boot, a download of many
// files) is answered without the trips through the loop and the queue of the workers,
// and a worker is held by an idle connection for no longer than this. On a loaded
// machine a client's next request often comes more than 2 ms later, and each trip
// through the loop costs two more thread switches.
constexpr std::chrono::milliseconds kLinger{10};

}  // namespace

// What the library's accept loop hands its connections to, and stops when it stops
// listening: the loop first, so no connection is handed to a worker after that, then
// the workers, which close what they hold.
class BoundedServer::Tasks final : public httplib::TaskQueue {
public:
    explicit Tasks(BoundedServer& server) : server_(server) { server_.loop_.Start(); }
    void enqueue(std::function<void()> task) override { server_.pool_.enqueue(std::move(task)); }
    void shutdown() override {
        server_.loop_.Stop();
        server_.pool_.shutdown();
    }

private:
    BoundedServer& server_;
};

BoundedServer::BoundedServer(ServeLimits limits)
    : limits_(limits),
      pool_(limits.maxWorkers),
      loop_(limits_, [this](std::unique_ptr<Connection> connection) {
          Connection* handed = connection.release();
          pool_.enqueue([this, handed] { Serve(std::unique_ptr<Connection>(handed)); });
      }) {
    new_task_queue = [this] { return new Tasks(*this); };
    set_keep_alive_max_count(kRequestsPerConnection);
    // What the Keep-Alive header announces; the loop closes an idle connection at the limit.
    set_keep_alive_timeout(std::max<time_t>(
        1, static_cast<time_t>(std::chrono::ceil<std::chrono::seconds>(limits.keepAliveTimeout).count())));
}

BoundedServer::~BoundedServer() {
    loop_.Stop();
    pool_.shutdown();
}

void BoundedServer::WidenAcceptQueue() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    // A response leaves in one send here, but a large one in several; with Nagle's rule
    // a last small piece would wait for the client's delayed acknowledgement.
    const int noDelay = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    Serve(std::make_unique<Connection>(sock));
    return true;
}

void BoundedServer::Serve(std::unique_ptr<Connection> connection) {
    auto lingerEnd = Clock::now() + kLinger;
    while (!Stopping()) {
        if (!connection->HasWholeHead()) {
            // Waiting here for the next request is cheaper than the trip through the
            // loop; the linger is one span, not renewed by each byte, so a client that
            // sends a byte now and then is soon left to the loop.
            if (Clock::now() >= lingerEnd || !WaitForSocket(connection->Fd(), POLLIN, lingerEnd, svr_sock_)) {
                if (!Stopping()) loop_.Park(std::move(connection));
                return;
            }
            if (connection->Receive() == Connection::Receipt::Closed) return;
            continue;
        }
        const bool last = ++connection->served >= keep_alive_max_count_;
        DeadlineStream stream(*connection, limits_, svr_sock_);
        bool closed = false;
        const bool answered = process_request(stream, last, closed, nullptr) && stream.Flush();
        if (!answered || closed || last) return;
        connection->AnswerSent();
        lingerEnd = Clock::now() + kLinger;
    }
}

}  // namespace bs::serve
