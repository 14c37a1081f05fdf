/*
 * Opens TCP connections to a host ahead of need and hands them to curl in place of new sockets.
 * WarmFor finds the host's address and Open starts the connects, whose sockets wait in pool_. When
 * curl wants a socket, its open callback takes a waiting one for the same address, and the options
 * callback that follows tells curl it is connected already. If none fits, curl gets an ordinary
 * socket. A waiting socket is the pool's to close until Take hands it over; from then on it is
 * curl's.
 */
#include "backends/curl/warm_connections.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace bs {

namespace {

// The host and port of an http(s) address, by curl's own parser; false for anything else.
bool HostAndPort(const std::string& url, std::string& host, std::string& port) {
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    // These stay null when a step of the chain below fails, and curl_free accepts null, so one
    // clean-up serves every outcome.
    char* scheme = nullptr;
    char* name = nullptr;
    char* number = nullptr;
    ok = ok && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
         (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0) &&
         curl_url_get(parsed, CURLUPART_HOST, &name, 0) == CURLUE_OK &&
         curl_url_get(parsed, CURLUPART_PORT, &number, CURLU_DEFAULT_PORT) == CURLUE_OK;
    if (ok) {
        host = name;
        // An IPv6 literal comes bracketed; the resolver takes it bare.
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        port = number;
    }
    curl_free(scheme);
    curl_free(name);
    curl_free(number);
    curl_url_cleanup(parsed);
    return ok;
}

// Connected and not closed by the peer: writable, no error, and nothing to read (a
// server sends nothing before a request; readable means it closed or reset).
bool Usable(curl_socket_t fd) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    // The zero timeout asks for the state now without waiting; a connect still under way reports
    // no event and so counts as not usable.
    if (::poll(&p, 1, 0) != 1) return false;
    if ((p.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0 || (p.revents & POLLOUT) == 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Whether the handshake may still be under way (neither done nor failed).
bool Connecting(curl_socket_t fd) {
    // A connect that succeeds or fails raises an event, so only a result of 0 means it is still
    // going on.
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 0;
}

curl_socket_t OpenSocket(void* pool, curlsocktype purpose, curl_sockaddr* address) {
    if (purpose == CURLSOCKTYPE_IPCXN && pool) {
        const curl_socket_t warm = static_cast<WarmConnections*>(pool)->Take(*address);
        if (warm != CURL_SOCKET_BAD) return warm;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int SocketOptions(void* pool, curl_socket_t fd, curlsocktype) {
    // The "already connected" answer makes curl skip its own connect on this socket.
    return pool && static_cast<WarmConnections*>(pool)->HandedOut(fd) ? CURL_SOCKOPT_ALREADY_CONNECTED
                                                                     : CURL_SOCKOPT_OK;
}

}  // namespace

WarmConnections::~WarmConnections() {
    for (const Warm& warm : pool_) ::close(warm.fd);
}

void WarmConnections::WarmFor(const std::string& url) {
    std::string host, port;
    if (!HostAndPort(url, host, port)) return;
    {
        std::lock_guard lock(mutex_);
        // Recorded before any connect, so a host and port is tried once per pool, even when the
        // attempt fails.
        if (!warmed_.insert(host + ":" + port).second) return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The numeric flags make the lookup fail instead of asking DNS: a literal address is handled
    // on the calling thread, a name goes to the thread below.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (addrinfo* literal = nullptr; ::getaddrinfo(host.c_str(), port.c_str(), &hints, &literal) == 0) {
        Open(*literal);
        ::freeaddrinfo(literal);
        return;
    }
    // The thread keeps the pool alive; a pool whose transport has gone only closes them.
    std::thread([self = shared_from_this(), host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return;
        self->Open(*found);
        ::freeaddrinfo(found);
    }).detach();
}

void WarmConnections::Open(const addrinfo& first) {
    // The first address, which curl tries first too.
    std::vector<Warm> opened;
    for (std::size_t i = 0; i < kPerHost; ++i) {
        const curl_socket_t fd = ::socket(first.ai_family, first.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, first.ai_protocol);
        if (fd == CURL_SOCKET_BAD) break;
        // A non-blocking connect normally returns EINPROGRESS. Any other error ends the loop, and
        // the sockets opened before it are still kept.
        if (::connect(fd, first.ai_addr, first.ai_addrlen) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            break;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(first.ai_addr);
        opened.push_back({std::vector<unsigned char>(bytes, bytes + first.ai_addrlen), first.ai_family, fd,
                          std::chrono::steady_clock::now()});
    }
    std::lock_guard lock(mutex_);
    for (Warm& warm : opened) pool_.push_back(std::move(warm));
}

void WarmConnections::Prune(std::chrono::steady_clock::time_point now) {
    auto gone = std::remove_if(pool_.begin(), pool_.end(), [now](const Warm& warm) {
        // Age counts from the start of the connect, so one that never completes is dropped too; a
        // younger one still connecting stays.
        const bool drop = now - warm.opened > kMaxIdle || (!Usable(warm.fd) && !Connecting(warm.fd));
        if (drop) ::close(warm.fd);
        return drop;
    });
    pool_.erase(gone, pool_.end());
}

curl_socket_t WarmConnections::Take(const curl_sockaddr& address) {
    std::lock_guard lock(mutex_);
    Prune(std::chrono::steady_clock::now());
    const auto* wanted = reinterpret_cast<const unsigned char*>(&address.addr);
    for (auto it = pool_.begin(); it != pool_.end(); ++it) {
        // The raw address bytes include the port, so a socket opened to port 443 never serves port
        // 8443. Sockets still connecting are passed over but stay in the pool.
        if (it->family != address.family || it->address.size() != address.addrlen ||
            !std::equal(it->address.begin(), it->address.end(), wanted) || !Usable(it->fd))
            continue;
        const curl_socket_t fd = it->fd;
        pool_.erase(it);
        handedOut_.insert(fd);
        return fd;
    }
    return CURL_SOCKET_BAD;
}

bool WarmConnections::HandedOut(curl_socket_t fd) {
    std::lock_guard lock(mutex_);
    // Erasing makes the answer true once only: the system reuses descriptor numbers, and a later
    // ordinary socket with this number must still be connected by curl.
    return handedOut_.erase(fd) > 0;
}

std::size_t WarmConnections::Waiting() {
    std::lock_guard lock(mutex_);
    Prune(std::chrono::steady_clock::now());
    return pool_.size();
}

// The handle keeps a bare pointer, so the pool must outlive its use there; with a null pool both
// callbacks act as for ordinary sockets.
CURLcode WarmConnections::Apply(CURL* easy, WarmConnections* pool) {
    CURLcode code = curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, static_cast<void*>(pool));
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &SocketOptions);
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, static_cast<void*>(pool));
    return code;
}

}  // namespace bs
