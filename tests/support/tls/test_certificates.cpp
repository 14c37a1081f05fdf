/*
 * Builds X.509 certificates in memory with OpenSSL, signs them and writes them as PEM files into
 * one temporary folder. Construction makes the authority's key and self-signed certificate first,
 * and Issue later borrows both to sign server certificates, while SelfSigned uses neither. Each
 * path fills in a certificate in the same order: key, name and dates, issuer, extensions, then the
 * signature, which must come last because it covers all the rest. Failed OpenSSL calls become
 * exceptions through Check, and the smart pointers free what was made so far.
 */
#include "tests/support/tls/test_certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "platform/error.h"

namespace bs::test {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Callers pass the comparison, not the raw result, because OpenSSL reports failure as null, zero
// or a negative number depending on the call.
void Check(bool ok, const char* what) {
    if (!ok) throw Error(std::string("TestCertificates: ") + what + " failed");
}

Key NewKey() {
    // P-256: made in a millisecond, and accepted at OpenSSL's default security level.
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EVP_EC_gen");
    return key;
}

// The 16 bytes hold the larger result, an IPv6 address. inet_pton returns 1 only for a complete
// numeric address, so "::1" passes and "localhost" does not.
bool IsIpAddress(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// Parses value in OpenSSL's configuration syntax. The context supplies the certificates that
// "hash" and "keyid" read from, so the subject's public key must already be set; for a self-signed
// certificate both arguments are the same.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "X509V3_EXT_conf_nid");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is freed either way, and before Check can throw.
    X509_EXTENSION_free(extension);
    Check(added == 1, "X509_add_ext");
}

// An unsigned certificate for key, named commonName, with a random serial number.
Certificate NewCertificate(EVP_PKEY* key, const std::string& commonName, Validity validity) {
    Certificate certificate(X509_new());
    Check(certificate != nullptr, "X509_new");
    Check(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "X509_set_version");
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
    serial[0] &= 0x7F;  // a positive number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool numbered =
        number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) != nullptr;
    // The serial was written into the certificate's own integer, so the temporary number can go;
    // BN_free accepts null.
    BN_free(number);
    Check(numbered, "the serial number");
    constexpr long kDay = 24 * 60 * 60;
    // An hour back, so a clock a little behind the test's still accepts it.
    const long from = validity == Validity::Expired ? -30 * kDay : -3600;
    // Offsets are seconds from now: Expired runs from 30 days ago to one day ago, Current from an
    // hour ago to 30 days ahead.
    const long to = validity == Validity::Expired ? -kDay : 30 * kDay;
    Check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), from) != nullptr, "notBefore");
    Check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), to) != nullptr, "notAfter");
    Check(X509_set_pubkey(certificate.get(), key) == 1, "X509_set_pubkey");
    // The name still belongs to the certificate: the entry is added in place and nothing is freed
    // here. OpenSSL rejects a common name longer than 64 characters, which makes Check throw.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1,
          "the common name");
    return certificate;
}

void AddServerExtensions(X509* certificate, X509* issuer, const std::vector<std::string>& names) {
    std::string alternatives;
    for (const std::string& name : names) {
        if (!alternatives.empty()) alternatives += ',';
        alternatives += (IsIpAddress(name) ? "IP:" : "DNS:") + name;
    }
    AddExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(certificate, issuer, NID_ext_key_usage, "serverAuth");
    AddExtension(certificate, issuer, NID_subject_key_identifier, "hash");
    if (!alternatives.empty()) AddExtension(certificate, issuer, NID_subject_alt_name, alternatives);
}

std::unique_ptr<std::FILE, FileClose> Open(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw Error("TestCertificates: cannot write " + path.string());
    return file;
}

void WriteCertificate(X509* certificate, const std::filesystem::path& path) {
    auto file = Open(path);
    Check(PEM_write_X509(file.get(), certificate) == 1, "PEM_write_X509");
}

void WriteKey(EVP_PKEY* key, const std::filesystem::path& path) {
    auto file = Open(path);
    // The null cipher and passphrase leave the key unencrypted, so it loads without a password.
    Check(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM_write_PrivateKey");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace

// Defined here so that the header needs no OpenSSL types.
struct TestCertificates::Authority {
    Key key;
    Certificate certificate;
};

TestCertificates::TestCertificates() : authority_(std::make_unique<Authority>()) {
    authority_->key = NewKey();
    authority_->certificate = NewCertificate(authority_->key.get(), "bootshell test authority", Validity::Current);
    X509* certificate = authority_->certificate.get();
    Check(X509_set_issuer_name(certificate, X509_get_subject_name(certificate)) == 1, "X509_set_issuer_name");
    AddExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issue depends on this identifier: the authority key identifier of its certificates is copied
    // from it.
    AddExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's size, hence the test for more than zero.
    Check(X509_sign(certificate, authority_->key.get(), EVP_sha256()) > 0, "X509_sign");
    authorityFile_ = folder_.Path() / "authority.pem";
    WriteCertificate(certificate, authorityFile_);
}

// Must stand after Authority's definition, since unique_ptr can only delete a complete type.
TestCertificates::~TestCertificates() = default;

// The first name doubles as common name, or the stem when there are none. Stem "loopback" gives
// loopback.pem and loopback.key; reusing a stem overwrites the earlier pair, and "authority" would
// overwrite the authority's own file.
TlsIdentity TestCertificates::Issue(std::string_view stem, const std::vector<std::string>& names, Validity validity) {
    Key key = NewKey();
    const std::string commonName = names.empty() ? std::string(stem) : names.front();
    Certificate certificate = NewCertificate(key.get(), commonName, validity);
    X509* issuer = authority_->certificate.get();
    Check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer)) == 1, "X509_set_issuer_name");
    AddServerExtensions(certificate.get(), issuer, names);
    // With "always", a missing key identifier in the issuer is an error instead of being skipped.
    AddExtension(certificate.get(), issuer, NID_authority_key_identifier, "keyid:always");
    Check(X509_sign(certificate.get(), authority_->key.get(), EVP_sha256()) > 0, "X509_sign");
    TlsIdentity identity{folder_.Path() / (std::string(stem) + ".pem"), folder_.Path() / (std::string(stem) + ".key")};
    WriteCertificate(certificate.get(), identity.certificateFile);
    WriteKey(key.get(), identity.keyFile);
    return identity;
}

TlsIdentity TestCertificates::SelfSigned(std::string_view stem, const std::vector<std::string>& names) {
    Key key = NewKey();
    const std::string commonName = names.empty() ? std::string(stem) : names.front();
    Certificate certificate = NewCertificate(key.get(), commonName, Validity::Current);
    // Issuer equals subject, and the certificate's own key signs below, so the authority plays no
    // part in verifying it.
    Check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get())) == 1,
          "X509_set_issuer_name");
    AddServerExtensions(certificate.get(), certificate.get(), names);
    Check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "X509_sign");
    TlsIdentity identity{folder_.Path() / (std::string(stem) + ".pem"), folder_.Path() / (std::string(stem) + ".key")};
    WriteCertificate(certificate.get(), identity.certificateFile);
    WriteKey(key.get(), identity.keyFile);
    return identity;
}

}  // namespace bs::test
