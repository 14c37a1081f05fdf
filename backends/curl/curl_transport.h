#pragma once
// The web transport of the real player: every request is an easy handle on one curl
// multi handle, moved forward by Advance once per frame without blocking.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/web_request.h"

namespace bs {

class CurlTransport : public WebTransport {
public:
    // Tells the frame a request starts or completes in; the player passes the engine's
    // frame count. Without one both frames read -1.
    using FrameCounter = std::function<std::int64_t()>;

    explicit CurlTransport(FrameCounter frameCounter = {});
    ~CurlTransport() override;

    // Trusts the certificate authorities of a PEM bundle beside the system's, for
    // transfers started afterwards; peers are always verified. Raises bs::Error when the
    // file cannot be read, holds no certificate, or this curl cannot add to its trust.
    void TrustAuthorities(const std::string& bundleFile);
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    void Start(const std::shared_ptr<RequestState>& request) override;
    void Cancel(RequestState& request) override;
    void Advance() override;
    bool Busy() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bs
