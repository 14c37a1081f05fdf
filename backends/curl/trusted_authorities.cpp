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
namespace {

struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// The context is curl's; its store already holds the system's authorities (or the cached
// copy curl shares between connections), so the extra ones are added, never swapped in.
CURLcode AddToContext(CURL*, void* sslContext, void* user) {
    const auto& certificates = *static_cast<const std::vector<std::unique_ptr<X509, CertificateFree>>*>(user);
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

struct TrustedAuthorities::Store {
    std::vector<std::unique_ptr<X509, CertificateFree>> certificates;
};

TrustedAuthorities::TrustedAuthorities() : store_(std::make_unique<Store>()) {}
TrustedAuthorities::~TrustedAuthorities() = default;

void TrustedAuthorities::Add(const std::string& bundleFile) {
    if (!CurlUsesOpenSsl())
        throw Error("cannot trust the CA bundle " + bundleFile + ": this curl does not use OpenSSL");
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(bundleFile.c_str(), "r"));
    if (!bio) {
        ERR_clear_error();
        throw Error("cannot read the CA bundle " + bundleFile);
    }
    std::size_t found = 0;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        store_->certificates.emplace_back(certificate);
        ++found;
    }
    // The loop ends on the end of the file, which OpenSSL reports as an error too.
    ERR_clear_error();
    if (found == 0) throw Error("the CA bundle " + bundleFile + " holds no PEM certificate");
}

bool TrustedAuthorities::Empty() const { return store_->certificates.empty(); }

CURLcode TrustedAuthorities::Apply(CURL* easy) const {
    if (Empty()) return CURLE_OK;
    CURLcode code = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddToContext);
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&store_->certificates));
    return code;
}

}  // namespace bs
