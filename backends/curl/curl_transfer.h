#pragma once
// One transfer of the curl transport, as its thread runs it: the easy handle, what the
// callbacks keep while it runs and the outcome it leaves. A transfer never reads or
// writes the RequestState it runs for; the main thread copies what it needs into the
// order at Start and moves the outcome into the state when it hands it over.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/partial_download.h"
#include "backends/curl/trusted_authorities.h"
#include "backends/curl/tls_sessions.h"
#include "backends/curl/warm_connections.h"
#include "platform/url_request.h"

namespace bs {

// Between a request's sink and its cancellation: the thread calls the sink only while
// holding the mutex with the gate open, and Cancel closes it under the same mutex, so
// once Cancel has returned the sink is never called again.
struct SinkGate {
    std::mutex mutex;
    bool closed = false;
};

// What Start hands to the transport's thread.
struct TransferOrder {
    std::uint64_t id = 0;
    // Keeps the request alive while its transfer runs; never dereferenced on the thread.
    std::shared_ptr<RequestState> state;
    std::string url;
    BodyKind kind = BodyKind::File;
    std::string resumeFile;
    bool discardPartialWhenCancelled = false;
    bool noPartialYet = false;
    std::string ifNoneMatch;
    std::string ifModifiedSince;
    bool headOnly = false;
    std::shared_ptr<BodySink> sink;
    std::shared_ptr<SinkGate> gate;
    // Made ahead of the stage that will ask for it: waits behind the others.
    bool ahead = false;
    TransferLimits limits;
    TrustedAuthorities::Snapshot authorities;
    // Where new connections are taken from when one was opened ahead (the transport's;
    // it outlives every transfer). None: curl connects as it always does.
    WarmConnections* warm = nullptr;
    bool connectionsAhead = true;
    // TLS sessions kept across runs; none: only curl's own cache of this run.
    std::shared_ptr<TlsSessions> sessions;
};

// What a finished transfer hands back to the main thread.
struct TransferOutcome {
    std::uint64_t id = 0;
    std::shared_ptr<RequestState> state;
    RequestResult result = RequestResult::InProgress;
    long responseCode = 0;
    std::string error;
    Bytes body;
    std::uint64_t resumedAt = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t receivedBytes = 0;
    bool bodyInFile = false;
    std::string partialFile;  // the file this transfer wrote the body to, if it had one
    std::string etag;
    std::string lastModified;
    std::chrono::steady_clock::time_point finishedAt{};
    bool noSpace = false;
};

struct Transfer {
    TransferOrder order;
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

    // Continuing a download (RequestState::resumeFile); empty partialFile: memory only.
    std::string partialFile;
    // Whether a partial file lay there when the transfer started; none to remove if not.
    bool partialWasThere = false;
    std::optional<ResumePoint> resumeFrom;
    curl_slist* headers = nullptr;
    // What the final response said about itself (reset by each status line).
    std::string etag, lastModified, contentRange, contentEncoding;
    // Whether the body goes to the partial file, decided by the first body bytes.
    bool decided = false;
    int partialFd = -1;
    std::uint64_t onDisk = 0;
    bool diskError = false;
    int diskErrno = 0;  // why, when the system said
    // The answer cannot continue the partial file (a range other than the one asked
    // for, or none satisfiable): the transfer runs again from the first byte.
    bool restartWhole = false;
    // A small body that could be continued is held in `body` instead of the partial
    // file, and written there (with its sidecar) only once the transfer fails or has
    // run for a while: a quick small file then costs no file work on this thread, and a
    // slow or broken one can still be continued.
    bool holdsBody = false;
    std::string heldValidator;
    std::int64_t heldLength = -1;
    std::chrono::steady_clock::time_point heldSince{};
    // The sink is fed once the answer is known to be the file (a 2xx).
    bool feedSink = false;
    bool sinkRefused = false;
    // Given to the sink when it holds the transfer: asks the transport's thread to go on.
    std::function<void()> resume;
    std::uint64_t received = 0;

    // The transfer's own copies of what the request will show once handed over.
    Bytes body;
    std::uint64_t resumedAt = 0;
    std::uint64_t totalBytes = 0;
    bool bodyInFile = false;

    explicit Transfer(TransferOrder order);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void ClosePartial();
};

// Builds the easy handle for the order's address, limits and trusted authorities. The
// handle is not yet added to a multi handle.
CURLcode Configure(Transfer& t);

// A transfer that cannot continue its partial file runs once more from the first byte;
// the caller sees one request either way. True removes the partial file.
bool RestartsWhole(Transfer& t, CURLcode code);

// The partial file becomes the body of a finished transfer (read back from disk here, on
// the transport's thread); a failed one leaves it, with its sidecar, for the next request
// to continue.
CURLcode FinishPartial(Transfer& t, CURLcode code);

// The outcome of a transfer that ended with code; moves the body out.
TransferOutcome TakeOutcome(Transfer& t, CURLcode code);

}  // namespace bs
