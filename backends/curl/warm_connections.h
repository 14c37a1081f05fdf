#pragma once
// TCP connections opened ahead to a content server. A boot asks one host for a burst of
// files as soon as each answer names them; over HTTP/1.1 every file of a burst beyond
// the first needs a connection of its own, and each new one costs a round trip before
// its request leaves. So when the first transfer to a host starts, a few more
// connections to it are opened beside it, and curl is handed one (already connected)
// when it opens a connection to that address. No request is sent on them: a connection
// nobody takes is closed once it is older than kMaxIdle, or when the pool goes.
//
// Only connections that have completed their handshake and that the server has not
// closed are handed over; anything else leaves curl to connect as it always does.
#include <curl/curl.h>
#include <netdb.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace bs {

class WarmConnections : public std::enable_shared_from_this<WarmConnections> {
public:
    // Beside the connection of the first transfer to a host: what the configuration
    // names at once (manifest, animation bundle, background picture, logo, base bundle)
    // then needs no connection of its own. Under the transport's cap per host.
    static constexpr std::size_t kPerHost = 4;
    // Under the idle time servers give a connection that has sent nothing (bootshell
    // serve: 2 s; common web servers and CDNs: 10 s and more), and long enough for the
    // first answers of a boot over a slow link.
    static constexpr std::chrono::milliseconds kMaxIdle{1500};

    ~WarmConnections();

    // For an http(s) address whose host was not warmed before: opens kPerHost
    // connections to it, at once for an address literal, else after a name lookup on a
    // short-lived thread of its own (a lookup may block). Any thread.
    void WarmFor(const std::string& url);

    // A connected socket to exactly `address`, taken out of the pool; CURL_SOCKET_BAD
    // when there is none.
    curl_socket_t Take(const curl_sockaddr& address);
    // Whether fd was handed out by Take and not yet asked about: curl must not connect it.
    bool HandedOut(curl_socket_t fd);

    // For an easy handle: the two callbacks that take connections from `pool`.
    static CURLcode Apply(CURL* easy, WarmConnections* pool);

    // How many are waiting to be taken (for tests).
    std::size_t Waiting();

private:
    struct Warm {
        std::vector<unsigned char> address;
        int family = 0;
        curl_socket_t fd = CURL_SOCKET_BAD;
        std::chrono::steady_clock::time_point opened;
    };
    // Opens kPerHost connections to the first address of a lookup.
    void Open(const addrinfo& first);
    // Closes what is too old or no longer usable. Holds mutex_.
    void Prune(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    std::set<std::string> warmed_;
    std::vector<Warm> pool_;
    std::set<curl_socket_t> handedOut_;
};

}  // namespace bs
