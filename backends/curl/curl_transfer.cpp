#include "backends/curl/curl_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

#include "backends/curl/curl_address.h"
#include "backends/curl/tls_error.h"
#include "platform/text.h"

namespace bs {

namespace {

// Loopback and CDN transfers run several times faster with a large receive buffer.
constexpr long kReceiveBufferSize = 512 * 1024;
constexpr long kMaxRedirects = 10;
// A Content-Length is a hint from the peer; a lying one must not make us allocate more
// than this up front (the body still grows up to its ceiling if the data really comes).
constexpr curl_off_t kMaxReserve = 256 * 1024 * 1024;
// Bodies announced at this size or less are held in memory while they arrive, and
// written to their partial file only when the transfer fails or has run this long.
constexpr curl_off_t kSmallBodyBytes = 64 * 1024;
constexpr auto kHoldSmallBodyFor = std::chrono::milliseconds(200);

long StatusOf(CURL* easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// "bytes START-END/TOTAL" → START and TOTAL (-1 when "*").
bool ParseContentRange(std::string_view value, std::uint64_t& start, std::int64_t& total) {
    if (!value.starts_with("bytes ")) return false;
    value.remove_prefix(6);
    const auto dash = value.find('-'), slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
    try {
        start = std::stoull(std::string(value.substr(0, dash)));
        const std::string totalText(value.substr(slash + 1));
        total = totalText == "*" ? -1 : std::stoll(totalText);
    } catch (...) {
        return false;
    }
    return true;
}

// Every call of the sink passes the gate: after a cancel it is closed and the transfer
// ends at its next bytes. A sink that throws refuses the body; nothing may unwind
// through curl's own frames.
template <class Call>
bool CallSink(Transfer& t, Call call) {
    std::lock_guard lock(t.order.gate->mutex);
    if (!t.order.gate->closed) {
        try {
            if (call(*t.order.sink)) return true;
        } catch (...) {
        }
    }
    t.sinkRefused = true;
    return false;
}

// Through the gate as every call of the sink; a closed gate or a sink that throws is
// answered by the next Consume.
bool SinkHasRoom(Transfer& t) {
    std::lock_guard lock(t.order.gate->mutex);
    if (t.order.gate->closed) return true;
    try {
        return t.order.sink->HasRoom(t.resume);
    } catch (...) {
        return true;
    }
}

// A notice to the sink, through the gate as every call of it; what the sink does with
// it cannot refuse the body.
template <class Call>
void TellSink(Transfer& t, Call call) {
    std::lock_guard lock(t.order.gate->mutex);
    if (t.order.gate->closed) return;
    try {
        call(*t.order.sink);
    } catch (...) {
    }
}

void TellBodyFile(Transfer& t) {
    if (t.feedSink) TellSink(t, [&](BodySink& sink) { sink.KeepsBodyIn(t.partialFile); });
}

// A continuation's sink first takes the bytes already on disk.
bool FeedSinkFromDisk(Transfer& t, std::uint64_t length) {
    constexpr std::size_t kChunk = 1 << 20;
    Bytes chunk(kChunk);
    for (std::uint64_t at = 0; at < length;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - at));
        const ssize_t got = ::pread(t.partialFd, chunk.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        const ByteView bytes(chunk.data(), static_cast<std::size_t>(got));
        if (!CallSink(t, [&](BodySink& sink) { return sink.Consume(bytes); })) return false;
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

// The whole file's length as the answer gives it, for a sink to plan by; 0 when it
// does not say, or says it only of an encoding the transport undoes.
std::uint64_t AnnouncedLength(Transfer& t, long status, bool encoded) {
    if (encoded) return 0;
    std::uint64_t start = 0;
    std::int64_t total = -1;
    if (status == 206)
        return ParseContentRange(t.contentRange, start, total) && total > 0 ? static_cast<std::uint64_t>(total) : 0;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// At the first bytes of the body (or at its end when it had none): keep them in the
// partial file or in memory. False ends the transfer.
bool DecideWhereBodyGoes(Transfer& t) {
    t.decided = true;
    const long status = StatusOf(t.easy);
    const bool isTheFile = t.isFile || (status >= 200 && status < 300);
    // A body the transport decodes has no byte ranges of its own to continue.
    const bool encoded = !t.contentEncoding.empty() && !EqualsIgnoringCase(t.contentEncoding, "identity");
    if (t.order.sink && isTheFile) {
        t.feedSink = true;
        const std::uint64_t announced = AnnouncedLength(t, status, encoded);
        if (!CallSink(t, [announced](BodySink& sink) {
                sink.Restart(announced);
                return true;
            }))
            return false;
    }
    if (t.partialFile.empty()) return true;
    if (status == 206 && t.resumeFrom) {
        std::uint64_t start = 0;
        std::int64_t total = -1;
        // The rest of the same file: it starts where the partial ends, and the whole
        // is longer than that and as long as the first answer said.
        const std::int64_t known = t.resumeFrom->length;
        if (encoded || !ParseContentRange(t.contentRange, start, total) || start != t.resumeFrom->offset ||
            (total >= 0 && static_cast<std::uint64_t>(total) <= start) || (total >= 0 && known >= 0 && total != known)) {
            t.restartWhole = true;
            return false;
        }
        t.partialFd = ::open(t.partialFile.c_str(), O_RDWR | O_CLOEXEC);
        if (t.partialFd < 0 || ::ftruncate(t.partialFd, static_cast<off_t>(start)) != 0 ||
            ::lseek(t.partialFd, 0, SEEK_END) < 0) {
            t.restartWhole = true;
            return false;
        }
        TellBodyFile(t);
        if (t.feedSink && !FeedSinkFromDisk(t, start)) {
            if (!t.sinkRefused) t.restartWhole = true;
            return false;
        }
        t.onDisk = start;
        t.resumedAt = start;
        t.totalBytes = total >= 0 ? static_cast<std::uint64_t>(total) : 0;
        return true;
    }
    if (status < 200 || status >= 300) return true;  // an error body stays in memory; the partial stays too
    // The whole file (the server ignored the range, or its file changed): start over.
    if (t.partialWasThere) RemovePartial(t.partialFile);
    t.resumeFrom.reset();
    const std::string validator = ChooseValidator(t.etag, t.lastModified);
    const bool resumable = !encoded && !validator.empty();
    // With a sink the file is the body's only home even when it cannot be continued.
    if (!resumable && !t.feedSink) return true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A small file is held in memory: creating its partial file and sidecar costs more
    // than the transfer itself, and one stage may ask for thousands of them.
    if (!encoded && length >= 0 && length <= kSmallBodyBytes) {
        if (resumable) {
            t.holdsBody = true;
            t.heldValidator = validator;
            t.heldLength = length;
            t.heldSince = std::chrono::steady_clock::now();
        }
        return true;
    }
    t.partialFd = ::open(t.partialFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (t.partialFd < 0) return true;  // no data folder to keep it in: memory, as before
    if (resumable && !WriteSidecar(t.partialFile, t.order.url, validator, length)) {
        t.ClosePartial();
        RemovePartial(t.partialFile);
        return true;
    }
    t.totalBytes = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    TellBodyFile(t);
    return true;
}

bool WriteToPartial(Transfer& t, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(t.partialFd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            t.diskError = true;
            t.diskErrno = written < 0 ? errno : ENOSPC;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
        t.onDisk += static_cast<std::uint64_t>(written);
    }
    return true;
}

// The held body goes to its partial file, which from now on takes what follows. False
// when the bytes could not be written (the transfer then ends as a disk error); a file
// that cannot be created leaves the body in memory, as a transfer without one.
bool SpillHeldBody(Transfer& t) {
    t.holdsBody = false;
    t.partialFd = ::open(t.partialFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (t.partialFd < 0) return true;
    if (!WriteSidecar(t.partialFile, t.order.url, t.heldValidator, t.heldLength)) {
        t.ClosePartial();
        RemovePartial(t.partialFile);
        return true;
    }
    t.totalBytes = t.heldLength > 0 ? static_cast<std::uint64_t>(t.heldLength) : 0;
    Bytes held;
    held.swap(t.body);
    if (!WriteToPartial(t, reinterpret_cast<const char*>(held.data()), held.size())) return false;
    TellBodyFile(t);
    return true;
}

bool HeldTooLong(const Transfer& t) {
    return t.holdsBody && std::chrono::steady_clock::now() - t.heldSince >= kHoldSmallBodyFor;
}

size_t ReceiveBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    Bytes& body = transfer.body;
    if (!transfer.decided && !DecideWhereBodyGoes(transfer)) return 0;
    // A sink behind with its work holds the transfer; curl gives these bytes again on resume.
    if (transfer.feedSink && transfer.resume && !SinkHasRoom(transfer)) return CURL_WRITEFUNC_PAUSE;
    transfer.received += length;
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(data), length);
    if (transfer.feedSink && !CallSink(transfer, [&](BodySink& sink) { return sink.Consume(bytes); }))
        return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    if (transfer.partialFd >= 0) {
        if (length > transfer.maxBody - std::min<std::uint64_t>(transfer.maxBody, transfer.onDisk)) {
            transfer.tooLarge = true;
            return 0;
        }
        return WriteToPartial(transfer, data, length) ? length : 0;
    }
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
        body.insert(body.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        transfer.outOfMemory = true;
        return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    if (HeldTooLong(transfer) && !SpillHeldBody(transfer)) return 0;
    return length;
}

// Raw bytes count too: a stream that decodes to little or nothing must not be read forever.
int WatchProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::uint64_t before = transfer.resumeFrom ? transfer.resumeFrom->offset : 0;
    if (received > 0 && static_cast<std::uint64_t>(received) + before > transfer.maxBody) {
        transfer.tooLarge = true;
        return 1;  // curl ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    // A small body trickling in goes to disk as a large one would.
    if (HeldTooLong(transfer) && !SpillHeldBody(transfer)) return 1;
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
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        transfer.statusLine.assign(line);
        transfer.etag.clear();
        transfer.lastModified.clear();
        transfer.contentRange.clear();
        transfer.contentEncoding.clear();
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (EqualsIgnoringCase(name, "ETag")) transfer.etag.assign(value);
    else if (EqualsIgnoringCase(name, "Last-Modified")) transfer.lastModified.assign(value);
    else if (EqualsIgnoringCase(name, "Content-Range")) transfer.contentRange.assign(value);
    else if (EqualsIgnoringCase(name, "Content-Encoding")) transfer.contentEncoding.assign(value);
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

Transfer::Transfer(TransferOrder orderIn) : order(std::move(orderIn)) {
    auto address = ToCurlAddress(order.url);
    url = std::move(address.url);
    isFile = address.isFile;
    maxBody = order.limits.MaxBody(order.kind);
}

Transfer::~Transfer() {
    ClosePartial();
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
}

void Transfer::ClosePartial() {
    if (partialFd >= 0) ::close(partialFd);
    partialFd = -1;
}

namespace {

// A connection's TLS context, before its handshake: the extra authorities, and the
// session kept for the host it connects to.
CURLcode PrepareTlsContext(CURL* easy, void* sslContext, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const CURLcode code = TrustedAuthorities::AddTo(sslContext, t.order.authorities);
    if (code != CURLE_OK) return code;
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) url = t.url.data();
    t.order.sessions->Prepare(sslContext, url);
    return CURLE_OK;
}

}  // namespace

CURLcode Configure(Transfer& t) {
    const TransferLimits& limits = t.order.limits;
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
    if (code == CURLE_OK) code = TrustedAuthorities::Apply(t.easy, t.order.authorities);
    if (code == CURLE_OK && t.order.warm) code = WarmConnections::Apply(t.easy, t.order.warm);
    if (code == CURLE_OK && t.order.sessions) {
        // Takes the place of the authorities' own callback, and adds them itself.
        set(CURLOPT_SSL_CTX_FUNCTION, &PrepareTlsContext);
        set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&t));
    }
    // HTTP/2 where the server offers it in the TLS handshake (ALPN), HTTP/1.1 else. A
    // stage's burst opens up to the host's few connections, and what follows joins one
    // of them as streams once it is known to multiplex. Waiting for the first connection
    // instead (PIPEWAIT) leaves this curl releasing the waiting requests one per finished
    // transfer: a stage's files then go one after another over a single connection.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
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
    if (t.order.headOnly) set(CURLOPT_NOBODY, 1L);
    // Only the rest of the partial file, and only while the server's file is the one
    // the partial came from; otherwise If-Range makes the answer the whole file.
    std::uint64_t ceiling = t.maxBody;
    if (t.resumeFrom) {
        const std::string range = std::to_string(t.resumeFrom->offset) + "-";
        set(CURLOPT_RANGE, range.c_str());
        t.headers = curl_slist_append(t.headers, ("If-Range: " + t.resumeFrom->validator).c_str());
        set(CURLOPT_HTTPHEADER, t.headers);
        ceiling -= std::min(ceiling, t.resumeFrom->offset);
    }
    // A kept copy is asked for only when it changed; never together with a range.
    if (!t.resumeFrom) {
        if (!t.order.ifNoneMatch.empty())
            t.headers = curl_slist_append(t.headers, ("If-None-Match: " + t.order.ifNoneMatch).c_str());
        if (!t.order.ifModifiedSince.empty())
            t.headers = curl_slist_append(t.headers, ("If-Modified-Since: " + t.order.ifModifiedSince).c_str());
        if (t.headers) set(CURLOPT_HTTPHEADER, t.headers);
    }
    // A peer announcing more than the ceiling is refused before any body arrives.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(ceiling, std::numeric_limits<curl_off_t>::max())));
    set(CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(limits.connectTimeout));
    set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    set(CURLOPT_TIMEOUT_MS, Milliseconds(limits.transferTimeout));
    return code;
}

bool RestartsWhole(Transfer& t, CURLcode code) {
    if (!t.resumeFrom || t.isFile) return false;
    const bool unsatisfiable = code == CURLE_OK && StatusOf(t.easy) == 416;
    if (!t.restartWhole && !unsatisfiable) return false;
    RemovePartial(t.partialFile);
    return true;
}

CURLcode FinishPartial(Transfer& t, CURLcode code) {
    // A body that never came still goes where a body would have.
    if (!t.decided && code == CURLE_OK && !DecideWhereBodyGoes(t)) code = CURLE_WRITE_ERROR;
    // What a broken transfer of a small file brought is kept to continue, as for any file.
    if (t.holdsBody && code != CURLE_OK && !t.body.empty() && !t.tooLarge && !t.outOfMemory) SpillHeldBody(t);
    if (t.partialFd < 0) return code;
    t.ClosePartial();
    // A partial file the device had no room to finish would only hold that room for a
    // continuation that cannot fit either.
    if (t.tooLarge || (t.diskError && (t.diskErrno == ENOSPC || t.diskErrno == EDQUOT))) {
        RemovePartial(t.partialFile);
        return code;
    }
    const long status = StatusOf(t.easy);
    if (code != CURLE_OK || status < 200 || status >= 300) return code;
    if (t.feedSink) {
        // The sink holds what the caller needs; the file stays for it to keep.
        if (t.totalBytes == 0) t.totalBytes = t.onDisk;
        t.bodyInFile = true;
        std::error_code ignored;
        std::filesystem::remove(ResumeSidecar(t.partialFile), ignored);
        TellSink(t, [](BodySink& sink) { sink.BodyComplete(); });
        return code;
    }
    std::optional<Bytes> whole = ReadPartial(t.partialFile);
    if (!whole) {
        t.diskError = true;
        return CURLE_WRITE_ERROR;
    }
    t.body = std::move(*whole);
    if (t.totalBytes == 0) t.totalBytes = t.body.size();
    RemovePartial(t.partialFile);
    return code;
}

TransferOutcome TakeOutcome(Transfer& t, CURLcode code) {
    TransferOutcome outcome;
    outcome.id = t.order.id;
    outcome.state = t.order.state;
    long status = 0;
    if (t.easy) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    outcome.responseCode = t.isFile ? 0 : status;
    outcome.etag = t.etag;
    outcome.lastModified = t.lastModified;
    if (code == CURLE_OK) {
        if (t.isFile || (status >= 200 && status < 300)) {
            outcome.result = RequestResult::Success;
        } else {
            // 4xx/5xx, and a final 3xx that could not be followed: not the body asked for.
            outcome.result = RequestResult::ProtocolError;
            outcome.error = t.statusLine.empty() ? "HTTP " + std::to_string(status) : t.statusLine;
        }
    } else {
        outcome.result = IsDataProcessingError(code) || t.tooLarge ? RequestResult::DataProcessingError
                                                                    : RequestResult::ConnectionError;
        if (t.outOfMemory)
            outcome.error = "out of memory while receiving the body";
        else if (t.diskError)
            outcome.error = "cannot write the partial download " + t.partialFile +
                            (t.diskErrno ? std::string(": ") + std::strerror(t.diskErrno) : std::string());
        else if (t.sinkRefused)
            outcome.error = "the body was refused as it arrived";
        else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            outcome.error = "the body passes its ceiling of " + std::to_string(t.maxBody) + " bytes";
        else if (auto tls = t.easy ? DescribeTlsFailure(t.easy, code, t.errorBuffer) : std::nullopt)
            outcome.error = std::move(*tls);
        else
            outcome.error = t.errorBuffer[0] != '\0' ? std::string(t.errorBuffer) : curl_easy_strerror(code);
    }
    outcome.body = std::move(t.body);
    outcome.resumedAt = t.resumedAt;
    outcome.totalBytes = t.totalBytes;
    if (t.order.headOnly && t.easy) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
            outcome.totalBytes = static_cast<std::uint64_t>(announced);
    }
    outcome.receivedBytes = t.received;
    outcome.bodyInFile = t.bodyInFile;
    outcome.partialFile = t.partialFile;
    outcome.noSpace = t.diskError && (t.diskErrno == ENOSPC || t.diskErrno == EDQUOT);
    return outcome;
}

}  // namespace bs
