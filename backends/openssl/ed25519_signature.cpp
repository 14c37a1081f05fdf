// Ed25519 keys and detached signatures through OpenSSL's EVP interface.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "backends/openssl/openssl_error.h"
#include "platform/signature.h"

namespace bs {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

constexpr std::size_t kSignatureSize = 64;

// The BIO reads straight from the string's memory without copying it, so `pem` must outlive the
// returned object.
Bio ReadBio(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) RaiseOpenSslError("reading a key", "BIO_new_mem_buf");
    return bio;
}

// An Ed25519 key of the kind asked for; any other key, or text that is no key, raises.
Key ReadKey(const std::string& pem, bool isPrivate) {
    const char* what = isPrivate ? "an Ed25519 private key" : "an Ed25519 public key";
    Bio bio = ReadBio(pem);
    Key key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                      : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) RaiseOpenSslError(std::string("reading ") + what, isPrivate ? "PEM_read_bio_PrivateKey" : "PEM_read_bio_PUBKEY");
    // PEM parsing accepts other key types as well: an RSA key gets this far and is turned away
    // here. OpenSSL reports no failure in that case, so the error is thrown directly.
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) throw Error(std::string("the key is not ") + what);
    return key;
}

// Collects the PEM text in a memory BIO. No cipher is passed, so a private key is written without
// a passphrase.
std::string WritePem(EVP_PKEY* key, bool isPrivate) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio) RaiseOpenSslError("writing a key", "BIO_new");
    const int written = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                                  : PEM_write_bio_PUBKEY(bio.get(), key);
    if (written != 1) RaiseOpenSslError("writing a key", isPrivate ? "PEM_write_bio_PrivateKey" : "PEM_write_bio_PUBKEY");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // `data` points into the BIO's own buffer, which goes when `bio` does, so the text is copied
    // out before returning.
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

SigningKeyPair GenerateSigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    if (!context) RaiseOpenSslError("generating a key", "EVP_PKEY_CTX_new_id");
    if (EVP_PKEY_keygen_init(context.get()) != 1) RaiseOpenSslError("generating a key", "EVP_PKEY_keygen_init");
    // Must start as null: keygen then allocates the key itself, and `key` takes ownership of it
    // straight after.
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen(context.get(), &raw) != 1) RaiseOpenSslError("generating a key", "EVP_PKEY_keygen");
    Key key(raw);
    return {WritePem(key.get(), true), WritePem(key.get(), false)};
}

// The private key holds what is needed to derive the public one. The temporary Key lives until the
// full expression ends, so the raw pointer stays valid throughout WritePem.
std::string PublicKeyOf(const std::string& privatePem) { return WritePem(ReadKey(privatePem, true).get(), false); }

Bytes Sign(const std::string& privatePem, ByteView message) {
    Key key = ReadKey(privatePem, true);
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context) RaiseOpenSslError("signing", "EVP_MD_CTX_new");
    // Ed25519 hashes the message itself: no digest is named.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        RaiseOpenSslError("signing", "EVP_DigestSignInit");
    Bytes signature(kSignatureSize);
    // Goes in as the room available and comes back as the bytes written, to which the buffer is
    // then cut.
    std::size_t size = signature.size();
    // The whole message is signed in one call, since OpenSSL's Ed25519 does not support feeding it
    // in pieces.
    if (EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) != 1)
        RaiseOpenSslError("signing", "EVP_DigestSign");
    signature.resize(size);
    return signature;
}

bool SignatureValid(const std::string& publicPem, ByteView message, ByteView signature) {
    // Read before the length check, so an unusable key raises even when the signature could not
    // have matched.
    Key key = ReadKey(publicPem, false);
    // A signature of 63 or 65 bytes is simply invalid, not an error.
    if (signature.size() != kSignatureSize) return false;
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context) RaiseOpenSslError("verifying a signature", "EVP_MD_CTX_new");
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        RaiseOpenSslError("verifying a signature", "EVP_DigestVerifyInit");
    const int verdict = EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size());
    // A bad signature leaves a reason in the queue that nobody asked for.
    ERR_clear_error();
    // Only 1 means the signature matches. Zero and negative results both become false, so a
    // failure inside the verification itself is not raised.
    return verdict == 1;
}

}  // namespace bs
