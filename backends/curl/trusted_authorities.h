#pragma once
// Certificate authorities trusted beside the system's: a staging server's own
// authority, read once from a PEM bundle and added to every TLS context curl builds.
//
// The set may grow on the main thread while transfers run on the transport's thread, so
// a transfer takes a Snapshot when it starts and holds it for as long as it lives: a
// later Add builds a new set and never changes one a transfer may be reading.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace bs {

class TrustedAuthorities {
public:
    struct Certificates;
    using Snapshot = std::shared_ptr<const Certificates>;

    TrustedAuthorities();
    ~TrustedAuthorities();
    TrustedAuthorities(const TrustedAuthorities&) = delete;
    TrustedAuthorities& operator=(const TrustedAuthorities&) = delete;

    // Reads every certificate of the PEM file. Raises bs::Error, naming the file, when it
    // cannot be read or holds no certificate, or when this curl does not use OpenSSL.
    void Add(const std::string& bundleFile);

    // The certificates trusted now; null when there are none beyond the system's.
    Snapshot Current() const;

    // Hooks the certificates into a transfer: the system's authorities stay trusted,
    // these join them, and verification stays on. The snapshot must outlive the handle.
    static CURLcode Apply(CURL* easy, const Snapshot& certificates);
    // The same, inside a TLS-context callback of another's (a context is given one).
    static CURLcode AddTo(void* sslContext, const Snapshot& certificates);

private:
    mutable std::mutex mutex_;
    Snapshot current_;
};

}  // namespace bs
