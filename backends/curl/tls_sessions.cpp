#include "backends/curl/tls_sessions.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace bs {

namespace {

// What a session file starts with, then its expiry (8 bytes, little-endian seconds since
// the epoch), then the session's DER encoding.
constexpr char kMagic[] = "bootshell-tls-session-1\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;

// What a connection's TLS context knows of the cache and the host it is for.
struct ContextData {
    std::shared_ptr<TlsSessions> sessions;
    std::string key;
    // Curl's own, which keeps sessions for the connections of this run.
    int (*curlNewSession)(SSL*, SSL_SESSION*) = nullptr;
};

void FreeContextData(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<ContextData*>(data); }

int ContextIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &FreeContextData);
    return index;
}

std::int64_t ExpiryOf(const SSL_SESSION* session) {
    return static_cast<std::int64_t>(SSL_SESSION_get_time(session)) + SSL_SESSION_get_timeout(session);
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Each session the server gives (over TLS 1.3, each ticket as it arrives): curl's cache
// has it first, as without this one, then it is kept for later runs.
int OnNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* data = static_cast<ContextData*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
    const int taken = data && data->curlNewSession ? data->curlNewSession(ssl, session) : 0;
    if (data && SSL_SESSION_is_resumable(session) && ExpiryOf(session) > Now() && SSL_SESSION_up_ref(session) == 1)
        data->sessions->Store(data->key, session);
    return taken;
}

// At the start of a handshake, before its first message is built: the place to offer a
// session when curl offered none.
void OnHandshakeEvent(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_START) == 0 || SSL_get_session(ssl) != nullptr) return;
    auto* data = static_cast<ContextData*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
    if (!data) return;
    if (SSL_SESSION* session = data->sessions->Find(data->key)) {
        // OpenSSL hands the callback a const SSL; setting its session before the first
        // message is what SSL_set_session is for.
        if (SSL_set_session(const_cast<SSL*>(ssl), session) != 1) ERR_clear_error();
        SSL_SESSION_free(session);
    }
}


std::string Hex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    unsigned char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // A session is a few kilobytes; anything much larger is not one.
        if (bytes.size() > (1u << 16)) {
            bytes.clear();
            break;
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::string TlsSessionKey(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return {};
    std::string key;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::strcmp(scheme, "https") == 0 &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        key = std::string(host) + ":" + port;
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return key;
}

TlsSessions::TlsSessions(std::string folder) : folder_(std::move(folder)) {}

TlsSessions::~TlsSessions() {
    for (auto& [key, session] : sessions_) SSL_SESSION_free(session);
}

std::string TlsSessions::FileFor(const std::string& key) const { return folder_ + "/" + Hex(key) + ".session"; }

void TlsSessions::Prepare(void* sslContext, const std::string& url) {
    const std::string key = TlsSessionKey(url);
    if (key.empty() || ContextIndex() < 0) return;
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    // A context is made for one connection; should curl ever prepare one twice, the
    // later host is the one it connects to.
    auto* previous = static_cast<ContextData*>(SSL_CTX_get_ex_data(ctx, ContextIndex()));
    auto* data = new ContextData{shared_from_this(), key, previous ? previous->curlNewSession : SSL_CTX_sess_get_new_cb(ctx)};
    delete previous;
    if (SSL_CTX_set_ex_data(ctx, ContextIndex(), data) != 1) {
        delete data;
        ERR_clear_error();
        return;
    }
    SSL_CTX_set_info_callback(ctx, &OnHandshakeEvent);
    // The client side of the session cache is what calls back with new sessions.
    SSL_CTX_set_session_cache_mode(ctx, SSL_CTX_get_session_cache_mode(ctx) | SSL_SESS_CACHE_CLIENT |
                                            SSL_SESS_CACHE_NO_INTERNAL);
    SSL_CTX_sess_set_new_cb(ctx, &OnNewSession);
}

SSL_SESSION* TlsSessions::Find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(key);
    if (it != sessions_.end()) {
        if (ExpiryOf(it->second) > Now() && SSL_SESSION_is_resumable(it->second) && SSL_SESSION_up_ref(it->second))
            return it->second;
        SSL_SESSION_free(it->second);
        sessions_.erase(it);
        ::unlink(FileFor(key).c_str());
        return nullptr;
    }
    const std::string path = FileFor(key);
    const std::vector<unsigned char> bytes = ReadFile(path);
    if (bytes.empty()) return nullptr;
    SSL_SESSION* session = nullptr;
    if (bytes.size() > kMagicSize + 8 && std::memcmp(bytes.data(), kMagic, kMagicSize) == 0) {
        std::uint64_t expiry = 0;
        for (int i = 7; i >= 0; --i) expiry = (expiry << 8) | bytes[kMagicSize + static_cast<std::size_t>(i)];
        const unsigned char* der = bytes.data() + kMagicSize + 8;
        if (static_cast<std::int64_t>(expiry) > Now())
            session = d2i_SSL_SESSION(nullptr, &der, static_cast<long>(bytes.size() - kMagicSize - 8));
        ERR_clear_error();
    }
    // Bounded by the lifetime the server gave it, whatever the file's header says.
    if (session && (ExpiryOf(session) <= Now() || !SSL_SESSION_is_resumable(session))) {
        SSL_SESSION_free(session);
        session = nullptr;
    }
    if (!session) {
        // Damaged, expired or not a session: a full handshake, and the file goes.
        ::unlink(path.c_str());
        return nullptr;
    }
    sessions_.emplace(key, session);
    SSL_SESSION_up_ref(session);
    return session;
}

void TlsSessions::Store(const std::string& key, SSL_SESSION* session) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(key);
    if (it != sessions_.end() && it->second == session) {
        SSL_SESSION_free(session);
        return;
    }
    if (it != sessions_.end()) SSL_SESSION_free(it->second);
    sessions_[key] = session;
    // The connections of this run go on with the newest; a later run needs one, so the
    // first of each run is written (a server gives a few per connection).
    if (!written_.insert(key).second) return;

    const int length = i2d_SSL_SESSION(session, nullptr);
    if (length <= 0) {
        ERR_clear_error();
        return;
    }
    std::vector<unsigned char> bytes(kMagic, kMagic + kMagicSize);
    const auto expiry = static_cast<std::uint64_t>(ExpiryOf(session));
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(expiry >> (8 * i)));
    const std::size_t head = bytes.size();
    bytes.resize(head + static_cast<std::size_t>(length));
    unsigned char* out = bytes.data() + head;
    if (i2d_SSL_SESSION(session, &out) != length) {
        ERR_clear_error();
        return;
    }
    // Private to the application: the folder is the owner's only, and so is each file
    // from the moment it exists. A session that cannot be kept only costs a handshake.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return;
    const std::string path = FileFor(key);
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, bytes.data(), bytes.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

}  // namespace bs
