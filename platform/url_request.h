// Link-time: UrlRequest is defined once, in engine/web/; WebTransport is an interface backends/curl implements.
#pragma once
// Web requests: GET of an absolute http(s) address, of a package-folder path (a plain
// local path, read through the same facility) or of a "file://" address.
//
//   auto request = UrlRequest::Get(url);   // released (and cancelled) when it goes away
//   co_await request.Send();
//   if (request.Result() == RequestResult::Success) Use(request.Data());
//
// Transfers move on by themselves (the real transport owns a thread for them); the
// player loop calls WebTransport::Advance once per frame to hand over the finished ones,
// and a routine waiting on a request resumes in the frame it was handed over in. A
// transport that says when a transfer has finished (OnFinished) lets the player loop
// hand it over while it waits for the next frame, so a step that depends on a request
// costs its round trip and not a round trip rounded up to frames.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/partial_download.h"
#include "platform/routine.h"

namespace bs {

enum class RequestResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

// The stable names of the completion classes, as written after "ERROR/" in the log.
std::string_view RequestResultName(RequestResult result);

// Where a request reads from; decided by its address.
enum class RequestSource { ContentServer, DataFolder, PackageFolder, LocalFile };

// How large a body may grow: the configuration and the manifest are small documents,
// hot-update files, pictures and bundles are files.
enum class BodyKind { File, Document };

// What the transport allows every transfer. A transfer that breaks a time limit ends as
// a ConnectionError; a body that grows past its ceiling (counted after any decoding the
// transport does, such as Content-Encoding) ends as a DataProcessingError. The same file
// ceiling bounds the unpacking of a hot-update file.
struct TransferLimits {
    // Name lookup, TCP and TLS together.
    std::chrono::milliseconds connectTimeout{15'000};
    // Slower than lowSpeedBytes a second for lowSpeedTime, including a peer that answers
    // nothing at all: the transfer ends.
    long lowSpeedBytes = 1024;
    std::chrono::seconds lowSpeedTime{15};
    // However steadily it moves, no transfer lasts longer than this.
    std::chrono::milliseconds transferTimeout{600'000};
    std::size_t maxDocumentBytes = std::size_t{32} << 20;
    std::size_t maxFileBytes = std::size_t{512} << 20;

    std::size_t MaxBody(BodyKind kind) const {
        return kind == BodyKind::Document ? maxDocumentBytes : maxFileBytes;
    }
};

// Takes the body of a file as it arrives, on the transport's thread, so that what is
// done to it (unpacking, hashing) overlaps the transfer. Only the body of a 2xx answer
// reaches it, in order, from its first byte: when a transfer continues a partial file,
// the bytes already on disk come first. Restart says the body begins (again, when the
// server sent the whole file after all; what came before it is void), with the whole
// body's length as the answer announces it (0 when it does not): a hint to plan memory
// by, not a promise.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void Restart(std::uint64_t announcedBytes) = 0;
    // False ends the transfer as a DataProcessingError.
    virtual bool Consume(ByteView bytes) = 0;
    // Asked before each piece, on the transport's thread: false holds the transfer (the
    // piece comes again later), and the sink calls `resume` once, from any thread, when
    // it takes pieces again. A transport that cannot hold a transfer never asks.
    virtual bool HasRoom(const std::function<void()>& resume) {
        (void)resume;
        return true;
    }
    // On the transport's thread: from the last Restart on, the body is kept in `file`
    // too, from its first byte. Every piece handed to Consume before this call is in
    // the file already, and every later one is written to it after Consume returns.
    virtual void KeepsBodyIn(const std::string& file) { (void)file; }
    // On the transport's thread: the transfer succeeded, and the whole body lies in the
    // file KeepsBodyIn named, closed. Not called for a body that ended in memory.
    virtual void BodyComplete() {}
};

// Shared between a request handle and the transport that carries it out.
struct RequestState : WaitCondition {
    std::string url;
    BodyKind kind = BodyKind::File;
    RequestResult result = RequestResult::InProgress;
    long responseCode = 0;
    std::string error;
    Bytes body;
    std::uint64_t completionOrder = 0;
    std::int64_t frameStarted = -1;
    std::int64_t frameCompleted = -1;
    // When the transport started the transfer and when it had finished it (before the
    // hand-over to the main thread); the epoch until then.
    std::chrono::steady_clock::time_point startedAt{};
    std::chrono::steady_clock::time_point finishedAt{};
    // When the main thread was handed the finished transfer: only from then on can a
    // request depend on what this one brought.
    std::chrono::steady_clock::time_point handedOverAt{};
    bool started = false;
    bool released = false;
    // Set before the start, for a file from the content server: the body is also kept in
    // this file as it arrives, with what a later transfer needs to ask for the rest in
    // ResumeSidecar(resumeFile). A transfer that fails, or a process that dies, leaves
    // both behind; the next request with the same file and address continues from the
    // bytes on disk when the server still holds the same file. On success the body is
    // the whole file and both are removed. Empty: the body lives in memory only. A
    // transport may keep a body it knows to be small in memory all the same.
    std::string resumeFile;
    // Set before the start, for a copy kept from an earlier answer: sent as
    // If-None-Match and If-Modified-Since (when not empty), so an unchanged file answers
    // 304 (a ProtocolError with that code) and no body.
    std::string ifNoneMatch;
    std::string ifModifiedSince;
    // Set at completion: the answer's ETag and Last-Modified ("" when absent).
    std::string etag;
    std::string lastModified;
    // Set before the start: a transfer cancelled before it completed removes the partial
    // file and sidecar it wrote, instead of leaving them for a later request. A process
    // that dies still leaves them.
    bool discardPartialWhenCancelled = false;
    // Set before the start, with a resumeFile: the requester has just seen that no partial
    // file lies there (one listing of the data folder for thousands of files), so the
    // transport does not look for one to continue.
    bool noPartialYet = false;
    // Set by the transport when it continued a partial file: the bytes that were already
    // on disk, and the file's whole length. 0 for a transfer from the first byte.
    std::uint64_t resumedAt = 0;
    std::uint64_t totalBytes = 0;
    // The bytes this transfer brought (after any Content-Encoding is undone), not those
    // it continued from disk.
    std::uint64_t receivedBytes = 0;
    // Set by the transport: the body could not be kept on disk because the device is
    // full, so making room and asking again may succeed.
    bool noSpace = false;
    // Set before the start: made ahead of the stage that will ask for it. A transport
    // that cannot run every transfer at once runs the others first, since a stage
    // waits for them now.
    bool madeAhead = false;
    // Set before the start: the body also goes to this sink as it arrives. With a sink
    // and a resumeFile, a successful body stays in resumeFile (bodyInFile; its sidecar is
    // removed) instead of in `body`, so a large file is held once, by the sink; a small
    // one may still come in `body`, so a caller looks at bodyInFile. A handle
    // released without taking that file (UrlRequest::TakeBodyFile) removes it, as it
    // drops a body held in memory.
    std::shared_ptr<BodySink> sink;
    bool bodyInFile = false;
    // Set before the start: a HEAD, the answer's status and validators without its body;
    // totalBytes is then the length the answer announces (0 when it does not).
    bool headOnly = false;

    // Set by a transport that announces (WaitCondition::Announce) each request it
    // completes, in the Advance that completes it.
    bool announcesDone = false;

    bool IsDone() const override { return result != RequestResult::InProgress; }
    std::uint64_t CompletionOrder() const override { return completionOrder; }
    bool AnnouncesDone() const override { return announcesDone; }
};


// The engine-wide carrier of requests (one curl multi handle in the real player).
class WebTransport {
public:
    virtual ~WebTransport() = default;
    virtual void Start(const std::shared_ptr<RequestState>& request) = 0;
    // Stops a transfer in flight; the request never completes.
    virtual void Cancel(RequestState& request) = 0;
    // Main thread, once per frame, without blocking: completes the transfers that have
    // finished since, in the order they finished. Its cost does not grow with the
    // transfers in flight.
    virtual void Advance() = 0;
    // True while any transfer is in flight.
    virtual bool Busy() const = 0;

    // Applied to transfers started after the change.
    void SetLimits(const TransferLimits& limits) { limits_ = limits; }
    const TransferLimits& Limits() const { return limits_; }

    // Every request started, in the order started (for the player's report).
    using Observer = std::function<void(const std::shared_ptr<const RequestState>&)>;
    void OnStarted(Observer observer) { observer_ = std::move(observer); }
    // Every request completed, in the Advance that completes it, for a transport that
    // ReportsCompletions(); others leave the observer to look at its requests itself.
    void OnCompleted(Observer observer) { completedObserver_ = std::move(observer); }
    virtual bool ReportsCompletions() const { return false; }

    // Called on any thread, without blocking, each time a transfer has finished and
    // waits for Advance; the player loop sets it to wake its main thread.
    void OnFinished(std::function<void()> wake) {
        std::lock_guard lock(wakeMutex_);
        wake_ = std::move(wake);
    }

protected:
    void NotifyStarted(const std::shared_ptr<const RequestState>& request) {
        if (observer_) observer_(request);
    }
    void NotifyCompleted(const std::shared_ptr<const RequestState>& request) {
        if (completedObserver_) completedObserver_(request);
    }
    void NotifyFinished() {
        std::lock_guard lock(wakeMutex_);
        if (wake_) wake_();
    }

private:
    Observer observer_;
    Observer completedObserver_;
    std::mutex wakeMutex_;
    std::function<void()> wake_;
    TransferLimits limits_;
};

class UrlRequest {
public:
    // A GET of url through the provided WebTransport service; nothing is sent before Send.
    static UrlRequest Get(std::string url, BodyKind kind = BodyKind::File);
    // A HEAD of url: what a GET would answer, validators included, without the body.
    static UrlRequest Head(std::string url);

    UrlRequest() = default;
    UrlRequest(UrlRequest&& other) noexcept = default;
    UrlRequest& operator=(UrlRequest&& other) noexcept;
    UrlRequest(const UrlRequest&) = delete;
    UrlRequest& operator=(const UrlRequest&) = delete;
    ~UrlRequest();

    // Before Send: keep the body in a partial file that a later request may continue
    // (RequestState::resumeFile). Transports that cannot resume ignore it.
    void ResumeInto(std::string partialFile);
    // Before Send: ask only for a file changed since the copy these validators came with.
    void Revalidate(std::string etag, std::string lastModified);
    // After completion: the answer's validators, to keep beside a copy.
    const std::string& ETag() const;
    const std::string& LastModified() const;
    // Before Send: a cancel removes what the transfer wrote to its partial file.
    void DiscardPartialWhenCancelled();
    // Before Send, after ResumeInto: the caller has just seen that no partial file lies
    // there (RequestState::noPartialYet).
    void NoPartialYet();
    // Before Send: the request is made ahead of the stage that will ask for it
    // (RequestState::madeAhead).
    void MadeAhead();
    // Before Send: hand the body to the sink as it arrives (RequestState::sink).
    void StreamTo(std::shared_ptr<BodySink> sink);
    // Starts the transfer (once) and waits until it has completed.
    ConditionAwaiter Send();

    bool Valid() const { return static_cast<bool>(state_); }
    bool IsDone() const;
    RequestResult Result() const;
    long ResponseCode() const;
    const std::string& Error() const;
    const std::string& Url() const;
    const Bytes& Data() const;
    // True when the body was left in the partial file (RequestState::bodyInFile).
    bool BodyInFile() const;
    // That file, which the caller then owns; empty when the body is not in a file.
    std::string TakeBodyFile();
    // Bytes that an earlier transfer had left on disk and this one continued (0: none),
    // and the file's whole length then.
    std::uint64_t ResumedAt() const;
    std::uint64_t TotalBytes() const;
    // The transfer failed for lack of space on the device (RequestState::noSpace).
    bool NoSpace() const;
    // Moves the body out and releases the request: a large file is then held once.
    Bytes TakeData();
    std::string Text() const;
    // Cancels a transfer in flight and drops the body; the handle becomes invalid.
    void Release();

private:
    explicit UrlRequest(std::shared_ptr<RequestState> state) : state_(std::move(state)) {}
    const RequestState& State() const;

    std::shared_ptr<RequestState> state_;
    // Weak, so a handle that outlives the transport (the engine shutting down) only
    // forgets its request instead of cancelling through a destroyed carrier.
    std::weak_ptr<WebTransport> transport_;
};

// Which source an address reads from, given the two folders of the application.
RequestSource ClassifyRequestSource(std::string_view url, std::string_view packageFolder,
                                    std::string_view dataFolder);

}  // namespace bs
