#include "backends/curl/tls_error.h"

#include <openssl/x509.h>

#include <string_view>

namespace bs {
namespace {

// Scheme, host and port of the address that failed: after a redirect that is not the
// address the request was made for, and the certificate is the host's, not the path's.
std::string OriginOf(CURL* easy) {
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) return "?";
    std::string_view url(effective);
    const std::size_t scheme = url.find("://");
    const std::size_t path = scheme == std::string_view::npos ? url.find('/') : url.find('/', scheme + 3);
    return std::string(url.substr(0, path));
}

std::string WithoutPrefix(std::string text, std::string_view prefix) {
    if (std::string_view(text).starts_with(prefix)) text.erase(0, prefix.size());
    return text;
}

// curl's text without the wrapping that says nothing to a reader: "SSL certificate
// problem: ", "SSL: ", and OpenSSL's "OpenSSL/3.0.x: error:0A00010B:SSL routines::"
// in front of its reason ("wrong version number").
std::string CurlReason(const std::string& curlText, CURLcode code) {
    std::string reason = curlText.empty() ? std::string(curl_easy_strerror(code)) : curlText;
    reason = WithoutPrefix(std::move(reason), "SSL certificate problem: ");
    reason = WithoutPrefix(std::move(reason), "SSL: ");
    if (reason.starts_with("OpenSSL/")) {
        const std::size_t end = reason.find(": ");
        if (end != std::string::npos) reason.erase(0, end + 2);
    }
    if (reason.starts_with("error:")) {
        const std::size_t last = reason.rfind(':');
        if (last + 1 < reason.size()) reason.erase(0, last + 1);
    }
    return reason;
}

std::string VerifyReason(CURL* easy, const std::string& curlText, CURLcode code) {
    long result = X509_V_OK;
    // Name mismatches are checked by curl after OpenSSL accepted the chain and leave no
    // particular X.509 result; curl's own text says what did not match.
    if (curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result) == CURLE_OK && result != X509_V_OK &&
        result != X509_V_ERR_UNSPECIFIED)
        return X509_verify_cert_error_string(result);
    return CurlReason(curlText, code);
}

}  // namespace

std::optional<std::string> DescribeTlsFailure(CURL* easy, CURLcode code, const std::string& curlText) {
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return "certificate verify failed for " + OriginOf(easy) + ": " + VerifyReason(easy, curlText, code);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return "TLS handshake failed for " + OriginOf(easy) + ": " + CurlReason(curlText, code);
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
            return "TLS set-up failed for " + OriginOf(easy) + ": " + CurlReason(curlText, code);
        default:
            return std::nullopt;
    }
}

}  // namespace bs
