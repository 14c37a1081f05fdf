#pragma once
// Certificates made for one test: a certificate authority of its own and the server
// certificates it issues, written as PEM files into a temporary folder that goes away
// with the object. Nothing here is ever committed; every key is made afresh.
//
//   TestCertificates tls;
//   auto identity = tls.Issue("loopback", {"127.0.0.1", "localhost"});
//   ContentServer server(identity);               // https://127.0.0.1:PORT/
//   ... bootshell run --cacert tls.AuthorityFile() ...
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"

namespace bs::test {

enum class Validity { Current, Expired };

class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The authority's certificate (PEM): what a client adds to the trusted ones.
    const std::filesystem::path& AuthorityFile() const { return authorityFile_; }

    // A server certificate signed by the authority, for the names given: IP addresses
    // become IP entries of the subject alternative names, anything else a DNS entry.
    TlsIdentity Issue(std::string_view stem, const std::vector<std::string>& names,
                      Validity validity = Validity::Current);
    // A server certificate that signs itself, as a quick staging set-up has it; its own
    // file is then the bundle a client must trust.
    TlsIdentity SelfSigned(std::string_view stem, const std::vector<std::string>& names);

    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    struct Authority;
    TempDir folder_;
    std::unique_ptr<Authority> authority_;
    std::filesystem::path authorityFile_;
};

}  // namespace bs::test
