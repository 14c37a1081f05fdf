/*
 * Implements a handle over a shared request state. Get creates the state, the setters fill it in,
 * Send passes it to the transport, and the accessors read back what arrived. Settings count only
 * until Send marks the state started; later calls to the setters are silently ignored. Release,
 * also run by the destructor and by move assignment, cancels a running request and empties the
 * handle, after which going through State() throws.
 */
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/error.h"
#include "platform/services.h"
#include "platform/url_request.h"

namespace bs {

UrlRequest UrlRequest::Get(std::string url, BodyKind kind) {
    // Raises with the kind's name when no transport was provided. The handle keeps only
    // a weak link, so a request outliving its transport cannot touch it.
    std::shared_ptr<WebTransport> transport = SharedService<WebTransport>();
    auto state = std::make_shared<RequestState>();
    state->url = std::move(url);
    state->kind = kind;
    UrlRequest request(std::move(state));
    request.transport_ = transport;
    return request;
}

// Setting the flag after Get is early enough, since nothing reaches the transport before Send.
UrlRequest UrlRequest::Head(std::string url) {
    UrlRequest request = Get(std::move(url));
    request.state_->headOnly = true;
    return request;
}

// Releases the request held so far first, which cancels it if it is still running. The moved-from
// handle is left with a null state, so its destructor has nothing to do. Without the self-check,
// Release would throw away the very state being assigned.
UrlRequest& UrlRequest::operator=(UrlRequest&& other) noexcept {
    if (this != &other) {
        Release();
        state_ = std::move(other.state_);
        transport_ = std::move(other.transport_);
    }
    return *this;
}

UrlRequest::~UrlRequest() { Release(); }

void UrlRequest::ResumeInto(std::string partialFile) {
    // State() gives a const view and throws on an empty handle. Casting const away is allowed
    // because Get created the state as a non-const object.
    RequestState& state = const_cast<RequestState&>(State());
    if (!state.started) state.resumeFile = std::move(partialFile);
}

void UrlRequest::Revalidate(std::string etag, std::string lastModified) {
    RequestState& state = const_cast<RequestState&>(State());
    if (state.started) return;
    state.ifNoneMatch = std::move(etag);
    state.ifModifiedSince = std::move(lastModified);
}

const std::string& UrlRequest::ETag() const { return State().etag; }
const std::string& UrlRequest::LastModified() const { return State().lastModified; }

void UrlRequest::DiscardPartialWhenCancelled() {
    RequestState& state = const_cast<RequestState&>(State());
    if (!state.started) state.discardPartialWhenCancelled = true;
}

void UrlRequest::NoPartialYet() {
    RequestState& state = const_cast<RequestState&>(State());
    if (!state.started) state.noPartialYet = true;
}

void UrlRequest::MadeAhead() {
    RequestState& state = const_cast<RequestState&>(State());
    if (!state.started) state.madeAhead = true;
}

void UrlRequest::StreamTo(std::shared_ptr<BodySink> sink) {
    RequestState& state = const_cast<RequestState&>(State());
    if (!state.started) state.sink = std::move(sink);
}

// May be called again: a second call starts nothing and returns another awaiter on the same state.
// If the transport is gone it throws with `started` still false.
ConditionAwaiter UrlRequest::Send() {
    RequestState& state = const_cast<RequestState&>(State());
    if (!state.started) {
        auto transport = transport_.lock();
        if (!transport) throw bs::Error("UrlRequest: the web transport is gone; cannot send " + state.url);
        // Set before Start, so the settings are already frozen when the transport receives the
        // state.
        state.started = true;
        transport->Start(state_);
    }
    // The awaiter shares ownership, so the state outlives a Release of this handle while something
    // waits on it.
    return ConditionAwaiter(std::shared_ptr<const WaitCondition>(state_));
}

bool UrlRequest::IsDone() const { return State().IsDone(); }
RequestResult UrlRequest::Result() const { return State().result; }
long UrlRequest::ResponseCode() const { return State().responseCode; }
const std::string& UrlRequest::Error() const { return State().error; }
const std::string& UrlRequest::Url() const { return State().url; }
const Bytes& UrlRequest::Data() const { return State().body; }
bool UrlRequest::BodyInFile() const { return State().bodyInFile; }

std::string UrlRequest::TakeBodyFile() {
    RequestState& state = const_cast<RequestState&>(State());
    if (!state.bodyInFile) return {};
    // Clearing the flag hands the file to the caller: Release no longer deletes it, and a second
    // call returns an empty string.
    state.bodyInFile = false;
    return state.resumeFile;
}
std::uint64_t UrlRequest::ResumedAt() const { return State().resumedAt; }
std::uint64_t UrlRequest::TotalBytes() const { return State().totalBytes; }
bool UrlRequest::NoSpace() const { return State().noSpace; }

Bytes UrlRequest::TakeData() {
    // Moved out before Release, which empties the body. The handle is empty afterwards, so result,
    // error and response code must be read first.
    Bytes body = std::move(const_cast<RequestState&>(State()).body);
    Release();
    return body;
}

std::string UrlRequest::Text() const {
    const Bytes& body = State().body;
    // Copies the bytes as they are, with no change of encoding, and leaves the body in place.
    return std::string(body.begin(), body.end());
}

void UrlRequest::Release() {
    if (!state_) return;
    // Detached first, so a nested call made during Cancel finds no state and returns at once; the
    // local pointer keeps the state alive to the end.
    auto state = std::exchange(state_, nullptr);
    state->released = true;
    if (state->started && !state->IsDone()) {
        if (auto transport = transport_.lock()) transport->Cancel(*state);
    }
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    Bytes().swap(state->body);
    // The state may be kept (a recorder of the run's requests keeps them all); what the
    // body went through is not needed any more.
    state->sink.reset();
    // A body nobody took; the file is a finished download's, with no sidecar to continue.
    if (state->bodyInFile) {
        std::error_code ignored;
        // Takes an error code so that a failed removal does not throw out of the destructor or the
        // noexcept move.
        std::filesystem::remove(state->resumeFile, ignored);
        state->bodyInFile = false;
    }
    transport_.reset();
}

const RequestState& UrlRequest::State() const {
    if (!state_) throw NullReferenceError("UrlRequest: the request is empty or was released");
    return *state_;
}

}  // namespace bs
