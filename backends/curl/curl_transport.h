#pragma once
// The web transport of the real player: every request is an easy handle on one curl
// multi handle, owned by a thread of the transport's own that sleeps in curl's poll and
// wakes on socket activity or on a command. Start and Cancel only queue a command for
// it; the thread never writes a request's fields while it runs. Advance, once per frame
// on the main thread, hands the finished transfers over in the order they finished, at
// a cost that does not grow with the transfers still in flight, and never waits for the
// network or the disk. A request's BodySink is called on the transport's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/url_request.h"

namespace bs {

class CurlTransport : public WebTransport {
public:
    // Tells the frame a request starts or completes in; the player passes the engine's
    // frame count. Without one both frames read -1.
    using FrameCounter = std::function<std::int64_t()>;

    explicit CurlTransport(FrameCounter frameCounter = {});
    // Stops the thread and every transfer: no sink is called, nor any request touched,
    // once it has returned.
    ~CurlTransport() override;

    // Trusts the certificate authorities of a PEM bundle beside the system's, for
    // transfers started afterwards; peers are always verified. Raises bs::Error when the
    // file cannot be read, holds no certificate, or this curl cannot add to its trust.
    void TrustAuthorities(const std::string& bundleFile);
    // Keeps TLS sessions in `folder` (in the application's private data folder), so a
    // later run resumes them (backends/curl/tls_sessions.h); for transfers started
    // afterwards. Empty: only curl's own cache of this run.
    void KeepTlsSessionsIn(const std::string& folder);
    // Whether the first transfer to a host opens a few more connections to it beside it
    // (backends/curl/warm_connections.h); on by default. For transfers started afterwards.
    void OpenConnectionsAhead(bool open);
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    void Start(const std::shared_ptr<RequestState>& request) override;
    // Waits for a call of the request's sink under way to return; none follows.
    void Cancel(RequestState& request) override;
    void Advance() override;
    bool Busy() const override;
    bool ReportsCompletions() const override { return true; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bs
