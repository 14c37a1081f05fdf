#include "player/serve/bounded_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "player/serve/deadline_stream.h"
#include "player/serve/worker_pool.h"

namespace bs::serve {

BoundedServer::BoundedServer(ServeLimits limits) : limits_(limits) {
    new_task_queue = [maxWorkers = limits.maxWorkers] { return new WorkerPool(maxWorkers); };
}

void BoundedServer::WidenAcceptQueue() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

// cpp-httplib's keep-alive loop, with a fresh deadline for each request on the connection.
bool BoundedServer::process_and_close_socket(socket_t sock) {
    // A response leaves in two writes (head, then body); with Nagle's rule the second
    // would wait for the client's delayed acknowledgement, 40 ms per small file.
    const int noDelay = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    bool served = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!WaitForSocket(sock, POLLIN, Clock::now() + limits_.keepAliveTimeout, svr_sock_)) break;
        DeadlineStream stream(sock, limits_, svr_sock_);
        bool closed = false;
        served = process_request(stream, left == 1, closed, nullptr);
        if (!served || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

}  // namespace bs::serve
