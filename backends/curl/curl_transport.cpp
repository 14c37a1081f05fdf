#include "backends/curl/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backends/curl/curl_address.h"
#include "backends/curl/tls_error.h"
#include "backends/curl/trusted_authorities.h"
#include "platform/error.h"
#include "platform/text.h"

namespace bs {

namespace {

// Connections a transport opens to one host at most.
constexpr long kMaxConnectionsPerHost = 6;

// Loopback and CDN transfers run several times faster with a large receive buffer.
constexpr long kReceiveBufferSize = 512 * 1024;
constexpr long kMaxRedirects = 10;
// A Content-Length is a hint from the peer; a lying one must not make us allocate more
// than this up front (the body still grows up to its ceiling if the data really comes).
constexpr curl_off_t kMaxReserve = 256 * 1024 * 1024;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw Error("curl_global_init failed");
    });
}

struct Transfer {
    std::shared_ptr<RequestState> state;
    CURL* easy = nullptr;
    std::string url;
    bool isFile = false;
    bool reserved = false;
    bool outOfMemory = false;
    // The body's ceiling, checked on what the write callback is given (after any
    // Content-Encoding is undone) and on the raw bytes received.
    std::size_t maxBody = 0;
    bool tooLarge = false;
    std::string statusLine;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURLcode setupError = CURLE_OK;
    std::uint64_t sequence = 0;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
    }
};

size_t ReceiveBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    Bytes& body = transfer.state->body;
    try {
        if (!transfer.reserved) {
            transfer.reserved = true;
            curl_off_t announced = -1;
            if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
                announced > 0)
                body.reserve(static_cast<size_t>(
                    std::min({announced, kMaxReserve, static_cast<curl_off_t>(transfer.maxBody)})));
        }
        if (length > transfer.maxBody - std::min(transfer.maxBody, body.size())) {
            transfer.tooLarge = true;
            return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
        }
        body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(data),
                    reinterpret_cast<const std::uint8_t*>(data) + length);
    } catch (const std::bad_alloc&) {
        transfer.outOfMemory = true;
        return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    return length;
}

// Raw bytes count too: a stream that decodes to little or nothing must not be read forever.
int WatchProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (received > 0 && static_cast<std::uint64_t>(received) > transfer.maxBody) {
        transfer.tooLarge = true;
        return 1;  // curl ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

long Milliseconds(std::chrono::milliseconds duration) {
    return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 0, LONG_MAX));
}

size_t ReceiveHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    // Each response of a redirect chain starts with its own status line; the last wins.
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        transfer.statusLine.assign(line);
    }
    return length;
}

// Truncated or undecodable bodies: the peer answered, but what it sent is unusable.
bool IsDataProcessingError(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_OUT_OF_MEMORY:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct CurlTransport::Impl {
    FrameCounter frameCounter;
    TrustedAuthorities trusted;
    CURLM* multi = nullptr;
    std::unordered_map<RequestState*, std::unique_ptr<Transfer>> transfers;
    std::uint64_t completions = 0;
    std::uint64_t starts = 0;

    std::int64_t Frame() const { return frameCounter ? frameCounter() : -1; }

    std::unique_ptr<Transfer> Take(RequestState* state) {
        auto it = transfers.find(state);
        if (it == transfers.end()) return nullptr;
        auto transfer = std::move(it->second);
        transfers.erase(it);
        if (transfer->easy && transfer->setupError == CURLE_OK) curl_multi_remove_handle(multi, transfer->easy);
        return transfer;
    }

    CURLcode Configure(Transfer& t, const TransferLimits& limits) {
        t.easy = curl_easy_init();
        if (!t.easy) return CURLE_FAILED_INIT;
        CURLcode code = CURLE_OK;
        auto set = [&](CURLoption option, auto value) {
            if (code == CURLE_OK) code = curl_easy_setopt(t.easy, option, value);
        };
        set(CURLOPT_ERRORBUFFER, t.errorBuffer);
        set(CURLOPT_URL, t.url.c_str());
        set(CURLOPT_PRIVATE, static_cast<void*>(&t));
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "http,https,file");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, kMaxRedirects);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        if (code == CURLE_OK) code = trusted.Apply(t.easy);
        // HTTP/2 where the server offers it in the TLS handshake (ALPN), HTTP/1.1 else.
        // Over TLS, waiting for a connection under way instead of opening another lets
        // the boot's concurrent requests to one host share it as streams; the wait ends
        // with the handshake. Plain HTTP never multiplexes, but curl would learn that only
        // from the first response, so there a slow answer would hold every other request.
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        if (StartsWithIgnoringCase(t.url, "https://")) set(CURLOPT_PIPEWAIT, 1L);
        set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        // Empty: offer every encoding this curl can decode, and decode it.
        set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_WRITEFUNCTION, &ReceiveBody);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
        set(CURLOPT_HEADERFUNCTION, &ReceiveHeader);
        set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
        set(CURLOPT_XFERINFOFUNCTION, &WatchProgress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
        set(CURLOPT_NOPROGRESS, 0L);
        // A peer announcing more than the ceiling is refused before any body arrives.
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(t.maxBody, std::numeric_limits<curl_off_t>::max())));
        set(CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(limits.connectTimeout));
        set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
        set(CURLOPT_TIMEOUT_MS, Milliseconds(limits.transferTimeout));
        if (code == CURLE_OK) {
            CURLMcode added = curl_multi_add_handle(multi, t.easy);
            if (added != CURLM_OK) return CURLE_FAILED_INIT;
        }
        return code;
    }

    void Complete(Transfer& t, CURLcode code) {
        RequestState& state = *t.state;
        long status = 0;
        if (t.easy) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        state.responseCode = t.isFile ? 0 : status;
        if (code == CURLE_OK) {
            if (t.isFile || (status >= 200 && status < 300)) {
                state.result = RequestResult::Success;
                state.error.clear();
            } else {
                // 4xx/5xx, and a final 3xx that could not be followed: not the body asked for.
                state.result = RequestResult::ProtocolError;
                state.error = t.statusLine.empty() ? "HTTP " + std::to_string(status) : t.statusLine;
            }
        } else {
            state.result = IsDataProcessingError(code) || t.tooLarge ? RequestResult::DataProcessingError
                                                       : RequestResult::ConnectionError;
            const std::string curlText = t.errorBuffer[0] != '\0' ? std::string(t.errorBuffer) : curl_easy_strerror(code);
            if (t.outOfMemory)
                state.error = "out of memory while receiving the body";
            else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
                state.error = "the body passes its ceiling of " + std::to_string(t.maxBody) + " bytes";
            else if (auto tls = t.easy ? DescribeTlsFailure(t.easy, code, t.errorBuffer) : std::nullopt)
                state.error = std::move(*tls);
            else
                state.error = curlText;
        }
        state.completionOrder = ++completions;
        state.frameCompleted = Frame();
    }
};

CurlTransport::CurlTransport(FrameCounter frameCounter) : impl_(std::make_unique<Impl>()) {
    InitCurlOnce();
    impl_->frameCounter = std::move(frameCounter);
    impl_->multi = curl_multi_init();
    if (!impl_->multi) throw Error("CurlTransport: curl_multi_init failed");
    // A stage asks for all its files at once; a server with a short accept queue drops
    // what it cannot take, and curl tries again a second later. A few reused connections
    // per host (streams of one over HTTP/2) carry them all, the rest wait their turn.
    curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
}

CurlTransport::~CurlTransport() {
    for (auto& [state, transfer] : impl_->transfers) {
        if (transfer->easy && transfer->setupError == CURLE_OK) curl_multi_remove_handle(impl_->multi, transfer->easy);
    }
    impl_->transfers.clear();
    curl_multi_cleanup(impl_->multi);
}

void CurlTransport::TrustAuthorities(const std::string& bundleFile) { impl_->trusted.Add(bundleFile); }

void CurlTransport::Start(const std::shared_ptr<RequestState>& request) {
    if (!request || request->released || request->IsDone() || impl_->transfers.count(request.get())) return;
    auto transfer = std::make_unique<Transfer>();
    transfer->state = request;
    transfer->sequence = ++impl_->starts;
    auto address = ToCurlAddress(request->url);
    transfer->url = std::move(address.url);
    transfer->isFile = address.isFile;
    transfer->maxBody = Limits().MaxBody(request->kind);
    request->started = true;
    request->frameStarted = impl_->Frame();
    request->body.clear();
    transfer->setupError = impl_->Configure(*transfer, Limits());
    impl_->transfers.emplace(request.get(), std::move(transfer));
    NotifyStarted(request);
}

void CurlTransport::Cancel(RequestState& request) { impl_->Take(&request); }

void CurlTransport::Advance() {
    if (impl_->transfers.empty()) return;
    // Transfers that failed to set up complete here, not inside Start, so that every
    // request completes in a frame after the one it started in.
    std::vector<RequestState*> failed;
    for (auto& [state, transfer] : impl_->transfers)
        if (transfer->setupError != CURLE_OK) failed.push_back(state);
    std::sort(failed.begin(), failed.end(), [this](RequestState* a, RequestState* b) {
        return impl_->transfers[a]->sequence < impl_->transfers[b]->sequence;
    });
    for (RequestState* state : failed) {
        auto transfer = impl_->Take(state);
        impl_->Complete(*transfer, transfer->setupError);
    }

    int running = 0;
    curl_multi_perform(impl_->multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(impl_->multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* user = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &user);
        CURLcode code = message->data.result;
        auto* transfer = static_cast<Transfer*>(user);
        // Take removes the handle from the multi stack; the message stays readable
        // because it was copied out above.
        auto owned = impl_->Take(transfer->state.get());
        if (owned) impl_->Complete(*owned, code);
    }
}

bool CurlTransport::Busy() const { return !impl_->transfers.empty(); }

}  // namespace bs
