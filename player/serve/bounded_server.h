#pragma once
// An HTTP server whose connections keep to ServeLimits: each request has one deadline for
// its arrival, each answer a pace it must keep, and connections run on a WorkerPool.
// cpp-httplib's own socket loop times each read alone, so a byte every few seconds kept a
// connection, and its worker, for good.
#include <httplib.h>

#include "player/serve/serve_limits.h"

namespace bs::serve {

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(ServeLimits limits);

    // After binding: cpp-httplib listens with a queue of 5 connections not yet accepted,
    // so a burst of connects (a boot opens several at once) sees some dropped and retried
    // a second later. The system's own ceiling applies instead.
    void WidenAcceptQueue();

private:
    bool process_and_close_socket(socket_t sock) override;

    ServeLimits limits_;
};

}  // namespace bs::serve
