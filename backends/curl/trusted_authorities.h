#pragma once
// Certificate authorities trusted beside the system's: a staging server's own
// authority, read once from a PEM bundle and added to every TLS context curl builds.
#include <memory>
#include <string>

#include <curl/curl.h>

namespace bs {

class TrustedAuthorities {
public:
    TrustedAuthorities();
    ~TrustedAuthorities();
    TrustedAuthorities(const TrustedAuthorities&) = delete;
    TrustedAuthorities& operator=(const TrustedAuthorities&) = delete;

    // Reads every certificate of the PEM file. Raises bs::Error, naming the file, when it
    // cannot be read or holds no certificate, or when this curl does not use OpenSSL.
    void Add(const std::string& bundleFile);
    bool Empty() const;

    // Hooks the certificates into a transfer: the system's authorities stay trusted,
    // these join them, and verification stays on.
    CURLcode Apply(CURL* easy) const;

private:
    struct Store;
    std::unique_ptr<Store> store_;
};

}  // namespace bs
