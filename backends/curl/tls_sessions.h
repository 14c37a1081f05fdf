#pragma once
// TLS sessions kept across runs, so the first connection of a start to an HTTPS content
// server resumes the session of the last start instead of a full handshake (over TLS
// 1.2 that is one round trip less; over 1.3 the certificate exchange and its checks).
//
// A session holds the secrets to resume it, so it is kept as such secrets are: one file
// per host and port in a folder of the application's private data folder, the folder
// 0700 and each file 0600, written to a temporary file and renamed into place, never
// kept past the lifetime the server gave the session, and never logged. A file that is
// damaged, expired or not a session is removed and the connection makes a full
// handshake, as without a cache. Curl's own cache still serves the connections of one
// run; this one only offers a session to a handshake that has none.
#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

struct ssl_session_st;

namespace bs {

class TlsSessions : public std::enable_shared_from_this<TlsSessions> {
public:
    explicit TlsSessions(std::string folder);
    ~TlsSessions();
    TlsSessions(const TlsSessions&) = delete;
    TlsSessions& operator=(const TlsSessions&) = delete;

    // In curl's TLS-context callback of a connection to url: its handshake is offered
    // the session kept for url's host and port, when there is one and curl has none.
    void Prepare(void* sslContext, const std::string& url);

    // The file a host and port's session is kept in.
    std::string FileFor(const std::string& key) const;

    // The session for key, from memory or its file; nullptr when none can be used. The
    // caller owns the reference it gets.
    ssl_session_st* Find(const std::string& key);

    // Keeps a new session for key, taking the caller's reference.
    void Store(const std::string& key, ssl_session_st* session);

private:
    std::string folder_;
    std::mutex mutex_;
    // One reference each.
    std::map<std::string, ssl_session_st*> sessions_;
    std::set<std::string> written_;
};

// "host:port" of an http(s) address; empty for anything else.
std::string TlsSessionKey(const std::string& url);

}  // namespace bs
