#pragma once
// An HTTP server whose connections keep to ServeLimits: each request has one deadline for
// its arrival, each answer a pace it must keep. A connection holds a worker only while a
// request of it is answered: while it has no whole request it waits in a ConnectionLoop,
// so however many clients connect and dawdle, a client that sends its request is answered
// by the next free worker. cpp-httplib's own socket loop holds a worker a connection and
// times each read alone, so a byte every few seconds kept a connection, and its worker,
// for good, and a few hundred such clients left everyone else waiting.
#include <httplib.h>

#include <memory>

#include "player/serve/connection.h"
#include "player/serve/connection_loop.h"
#include "player/serve/serve_limits.h"
#include "player/serve/worker_pool.h"

namespace bs::serve {

// Requests answered on one connection before it is closed. A boot makes a dozen or so;
// the HTTP library's default of 5 closed connections in the middle of one.
inline constexpr std::size_t kRequestsPerConnection = 1000;

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(ServeLimits limits);
    ~BoundedServer() override;

    // After binding: cpp-httplib listens with a queue of 5 connections not yet accepted,
    // so a burst of connects (a boot opens several at once) sees some dropped and retried
    // a second later. The system's own ceiling applies instead.
    void WidenAcceptQueue();

private:
    class Tasks;

    bool process_and_close_socket(socket_t sock) override;
    // Answers the connection's requests while they come, on the calling worker; hands it
    // to the loop when it has none, and closes it when it is done.
    void Serve(std::unique_ptr<Connection> connection);
    bool Stopping() const { return svr_sock_ == INVALID_SOCKET; }

    ServeLimits limits_;
    WorkerPool pool_;
    ConnectionLoop loop_;
};

}  // namespace bs::serve
