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

using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// The context is owned from the moment it is made, so it is freed if a later step throws. `what`
// only names the operation in error messages.
DigestContext StartDigest(const EVP_MD* kind, const std::string& what) {
    DigestContext context(EVP_MD_CTX_new());
    if (!context) RaiseOpenSslError(what, "EVP_MD_CTX_new");
    if (EVP_DigestInit_ex(context.get(), kind, nullptr) != 1) RaiseOpenSslError(what, "EVP_DigestInit_ex");
    return context;
}

void UpdateDigest(EVP_MD_CTX* context, ByteView data, const std::string& what) {
    if (EVP_DigestUpdate(context, data.data(), data.size()) != 1) RaiseOpenSslError(what, "EVP_DigestUpdate");
}

std::string FinishDigestHex(EVP_MD_CTX* context, const std::string& what) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) RaiseOpenSslError(what, "EVP_DigestFinal_ex");

    static constexpr char kHexDigits[] = "0123456789abcdef";
    // Two characters per byte: 16 bytes of MD5 give 32, 32 bytes of SHA-256 give 64.
    std::string text(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: byte 0x0a becomes '0' then 'a', so leading zeros are
        // kept.
        text[2 * i] = kHexDigits[digest[i] >> 4];
        text[2 * i + 1] = kHexDigits[digest[i] & 0x0f];
    }
    return text;
}

std::string DigestHex(const EVP_MD* kind, const char* name, ByteView data) {
    const std::string what = std::string(name) + " digest";
    DigestContext context = StartDigest(kind, what);
    UpdateDigest(context.get(), data, what);
    return FinishDigestHex(context.get(), what);
}

}  // namespace

std::string Md5Hex(ByteView data) { return DigestHex(EVP_md5(), "MD5", data); }

std::string Sha256Hex(ByteView data) { return DigestHex(EVP_sha256(), "SHA-256", data); }

// The kind is kept beside the context because FinishHex needs it to start the next digest.
struct DigestStream::Impl {
    const EVP_MD* kind;
    std::string what;
    DigestContext context;
};

DigestStream::DigestStream(Kind kind) {
    // Any kind other than Md5 is computed as SHA-256, so a new kind needs its own case here.
    const bool md5 = kind == Kind::Md5;
    const EVP_MD* evp = md5 ? EVP_md5() : EVP_sha256();
    std::string what = md5 ? "MD5 digest" : "SHA-256 digest";
    DigestContext context = StartDigest(evp, what);
    impl_ = std::make_unique<Impl>(Impl{evp, std::move(what), std::move(context)});
}

// Defaulted here, where Impl is complete, because destroying it needs the full type. A stream that
// was moved from has no Impl left, and must be assigned to before Update or FinishHex is called on
// it.
DigestStream::~DigestStream() = default;
DigestStream::DigestStream(DigestStream&&) noexcept = default;
DigestStream& DigestStream::operator=(DigestStream&&) noexcept = default;

void DigestStream::Update(ByteView piece) { UpdateDigest(impl_->context.get(), piece, impl_->what); }

std::string DigestStream::FinishHex() {
    std::string text = FinishDigestHex(impl_->context.get(), impl_->what);
    // A finished context takes no more data until it is initialised again. Doing so here lets the
    // same stream go on with a fresh digest, with nothing carried over from the last.
    if (EVP_DigestInit_ex(impl_->context.get(), impl_->kind, nullptr) != 1)
        RaiseOpenSslError(impl_->what, "EVP_DigestInit_ex");
    return text;
}

}  // namespace bs
