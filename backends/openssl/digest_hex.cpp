// MD5 and SHA-256 through OpenSSL's EVP interface.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "backends/openssl/openssl_error.h"
#include "platform/digest.h"

namespace bs {
namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string DigestHex(const EVP_MD* kind, const char* name, ByteView data) {
    const std::string what = std::string(name) + " digest";
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context) RaiseOpenSslError(what, "EVP_MD_CTX_new");
    if (EVP_DigestInit_ex(context.get(), kind, nullptr) != 1) RaiseOpenSslError(what, "EVP_DigestInit_ex");
    if (EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1) RaiseOpenSslError(what, "EVP_DigestUpdate");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) RaiseOpenSslError(what, "EVP_DigestFinal_ex");

    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        text[2 * i] = kHexDigits[digest[i] >> 4];
        text[2 * i + 1] = kHexDigits[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace

std::string Md5Hex(ByteView data) { return DigestHex(EVP_md5(), "MD5", data); }

std::string Sha256Hex(ByteView data) { return DigestHex(EVP_sha256(), "SHA-256", data); }

}  // namespace bs
