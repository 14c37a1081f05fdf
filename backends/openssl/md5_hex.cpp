// MD5 through OpenSSL's EVP interface.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "platform/digest.h"
#include "platform/error.h"

namespace bs {
namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Reports the oldest entry in OpenSSL's error queue, or the preset text when the queue is empty.
// The rest is cleared so that a later failure on this thread does not report a stale reason.
[[noreturn]] void RaiseDigestError(const char* step) {
    unsigned long code = ERR_get_error();
    char reason[256] = "no reason given";
    if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    throw Error(std::string("MD5 digest failed at ") + step + ": " + reason);
}

}  // namespace

// Hashes the data in one pass. The context is freed by its owner on return and also when a step
// throws.
std::string Md5Hex(ByteView data) {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context) RaiseDigestError("EVP_MD_CTX_new");
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) RaiseDigestError("EVP_DigestInit_ex");
    if (EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1) RaiseDigestError("EVP_DigestUpdate");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) RaiseDigestError("EVP_DigestFinal_ex");

    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte fills two places, high half first: 0x3c at index 1 puts '3' at 2 and 'c' at 3.
        text[2 * i] = kHexDigits[digest[i] >> 4];
        text[2 * i + 1] = kHexDigits[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace bs
