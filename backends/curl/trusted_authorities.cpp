#include "backends/curl/trusted_authorities.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace bs {

// Shared by the sets built after it: X509 objects are only read once loaded.
struct TrustedAuthorities::Certificates {
    std::vector<std::shared_ptr<X509>> list;
};

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// The context is curl's; its store already holds the system's authorities (or the cached
// copy curl shares between connections), so the extra ones are added, never swapped in.
CURLcode AddToContext(CURL*, void* sslContext, void* user) {
    const auto& certificates = static_cast<const TrustedAuthorities::Certificates*>(user)->list;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    for (const auto& certificate : certificates) {
        // Adding one already there is not an error in the OpenSSL versions we build with.
        if (X509_STORE_add_cert(store, certificate.get()) != 1) {
            ERR_clear_error();
            return CURLE_SSL_CACERT_BADFILE;
        }
    }
    return CURLE_OK;
}

bool CurlUsesOpenSsl() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL");
}

}  // namespace

TrustedAuthorities::TrustedAuthorities() = default;
TrustedAuthorities::~TrustedAuthorities() = default;

void TrustedAuthorities::Add(const std::string& bundleFile) {
    if (!CurlUsesOpenSsl())
        throw Error("cannot trust the CA bundle " + bundleFile + ": this curl does not use OpenSSL");
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(bundleFile.c_str(), "r"));
    if (!bio) {
        ERR_clear_error();
        throw Error("cannot read the CA bundle " + bundleFile);
    }
    std::vector<std::shared_ptr<X509>> found;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        found.emplace_back(certificate, &X509_free);
    // The loop ends on the end of the file, which OpenSSL reports as an error too.
    ERR_clear_error();
    if (found.empty()) throw Error("the CA bundle " + bundleFile + " holds no PEM certificate");

    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Certificates>();
    if (current_) next->list = current_->list;
    next->list.insert(next->list.end(), found.begin(), found.end());
    current_ = std::move(next);
}

TrustedAuthorities::Snapshot TrustedAuthorities::Current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

CURLcode TrustedAuthorities::AddTo(void* sslContext, const Snapshot& certificates) {
    if (!certificates || certificates->list.empty()) return CURLE_OK;
    return AddToContext(nullptr, sslContext, const_cast<Certificates*>(certificates.get()));
}

CURLcode TrustedAuthorities::Apply(CURL* easy, const Snapshot& certificates) {
    if (!certificates || certificates->list.empty()) return CURLE_OK;
    CURLcode code = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddToContext);
    if (code == CURLE_OK)
        code = curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA,
                                static_cast<void*>(const_cast<Certificates*>(certificates.get())));
    return code;
}

}  // namespace bs
