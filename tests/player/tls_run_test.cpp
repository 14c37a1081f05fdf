// `bootshell run` against an HTTPS content server whose certificate comes from a
// staging authority of its own: trusted with --cacert or BOOTSHELL_CA_BUNDLE, refused
// without, and refused for a certificate of another name, each refusal saying why.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"
#include "tests/support/tls/test_certificates.h"

namespace bs::test {
namespace {

// Sets an environment variable for the life of the object; the child inherits it.
class ScopedVariable {
public:
    // setenv copies the value, so a temporary string will do; the 1 makes it replace a value
    // already there.
    ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    // The variable is removed, not put back to an earlier value.
    ~ScopedVariable() { unsetenv(name_); }
    // A copy would unset the variable when the first of the two objects ended, while the other was
    // still in use.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
};

// A test calls Serve, then Run, then one of the Expect methods, which read the log, report and
// output files left under work. Nothing is passed between these steps but the fixture's members
// and the exit status.
class TlsRunTest : public ::testing::Test {
protected:
    // Serves the example game, published for the server's https address.
    void Serve(const TlsIdentity& identity) {
        // The server comes first because publishing needs its root folder to write to and its
        // address to publish for. The ASSERT below requires a method returning void, and its
        // failure leaves only this method, not the test that called it.
        server = std::make_unique<ContentServer>(identity);
        source.Save();
        ASSERT_EQ(RunBootshell({"publish", source.Path().string(), "--out", server->Root().string(), "--package",
                                package.Path().string(), "--cdn", server->BaseUrl()},
                               work.Path() / "publish.txt", work.Path() / "publish.txt"),
                  0)
            << ReadText(work.Path() / "publish.txt");
    }

    // Returns the program's exit status and judges nothing, so the same command line serves runs
    // that should start and runs that should be refused.
    int Run(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"run",           "--cdn",    server->BaseUrl(),
                                         "--package",     package.Path().string(),
                                         "--data",        data.Path().string(),
                                         "--app-version", "1.0.0",
                                         "--log",         LogPath().string(),
                                         "--report",      ReportPath().string(),
                                         "--fps",         "0",
                                         "--timeout",     kRunTimeoutSeconds};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunBootshell(args, work.Path() / "stdout.txt", work.Path() / "stderr.txt");
    }

    std::filesystem::path LogPath() const { return work.Path() / "run.log"; }
    std::filesystem::path ReportPath() const { return work.Path() / "report.json"; }
    std::string Log() const { return ReadText(LogPath()); }
    std::string Stderr() const { return ReadText(work.Path() / "stderr.txt"); }
    std::string Output() const { return ReadText(work.Path() / "stdout.txt") + Stderr() + Log(); }
    // Parsing throws if the report is missing or incomplete, which fails the test at that point.
    nlohmann::json Report() const { return nlohmann::json::parse(ReadText(ReportPath())); }
    // Drops the last character of the base address, because the expected error names the server
    // without it. ConfigurationUrl keeps the whole base and adds a slash of its own, so the two
    // must not be built from each other.
    std::string Origin() const {
        const std::string base = server->BaseUrl();
        return base.substr(0, base.size() - 1);
    }
    std::string ConfigurationUrl() const { return server->BaseUrl() + "/GameConf/hotUpdateConf_1.0.0.json"; }

    // Checks the latest run, so it must follow a Run that was expected to succeed.
    void ExpectStarted() {
        EXPECT_NE(Log().find("Example game 1.0.1 started"), std::string::npos) << Output();
        const auto report = Report();
        EXPECT_EQ(report["result"], "started");
        int overTls = 0;
        for (const auto& request : report["requests"]) {
            // rfind with position 0 can match only at the very beginning, so this is a prefix
            // test; requests of other schemes are left out of the count.
            if (request["url"].get<std::string>().rfind("https://", 0) != 0) continue;
            ++overTls;
            EXPECT_EQ(request["class"], "Success") << request.dump();
        }
        // Without a minimum count the loop would also pass on a report with no https request at
        // all.
        EXPECT_GE(overTls, 4) << "the configuration, manifest, files and base bundle come over TLS: " << report.dump();
    }

    // The configuration is refused before any request reaches the server; the run
    // halts where a failed configuration always halts, and says why.
    void ExpectRefusedAtTheConfiguration(int status, const std::string& reason) {
        EXPECT_EQ(status, 3) << Output();
        // Built once, since the same text must turn up in the request's error, in the halt line
        // and in the report's reason.
        const std::string error = "certificate verify failed for " + Origin() + ": " + reason;
        const auto report = Report();
        EXPECT_EQ(report["result"], "halted");
        EXPECT_FLOAT_EQ(report["progress"].get<float>(), 0.1f);
        // An ASSERT, as the lines below index the first request. Exactly one also means that the
        // refusal was not followed by another recorded attempt.
        ASSERT_EQ(report["requests"].size(), 1u) << report.dump();
        EXPECT_EQ(report["requests"][0]["class"], "ConnectionError");
        EXPECT_EQ(report["requests"][0]["error"], error);
        const std::string halt = "halted at the configuration stage: hotUpdateConf_1.0.0.json could not be fetched: " +
                                 error + " (" + ConfigurationUrl() + ")";
        const auto errorLines = Lines(Stderr());
        // back() on an empty vector is undefined, so an empty error output has to stop the check
        // here.
        ASSERT_FALSE(errorLines.empty());
        // Only the last line is compared, which leaves room for other output before the halt.
        EXPECT_EQ(errorLines.back(), halt);
        EXPECT_EQ(report["reason"]["error"].get<std::string>().find(error) != std::string::npos, true) << report.dump();
        // The server outlives the run and its log covers all runs of a test, so a refusal has to
        // be checked before any run that succeeds.
        EXPECT_TRUE(server->RequestLog().empty());
    }

    // Members are destroyed in reverse order, so the server goes before the certificates its
    // identity was issued from.
    TestCertificates certificates;
    std::unique_ptr<ContentServer> server;
    ExampleSource source;
    PackageFolder package;
    TempDir data;
    TempDir work;
};

// Both runs use the same server and published files, so the --cacert option alone accounts for the
// different outcome.
TEST_F(TlsRunTest, BootsWithTheStagingAuthorityGivenByCacertAndIsRefusedWithoutIt) {
    Serve(certificates.Issue("staging", {"127.0.0.1", "localhost"}));
    // The argument Run() is evaluated before the method's body, so the report and output it reads
    // are already those of this run.
    ExpectRefusedAtTheConfiguration(Run(), "unable to get local issuer certificate");
    EXPECT_EQ(Run({"--cacert", certificates.AuthorityFile().string()}), 0) << Output();
    ExpectStarted();
}

TEST_F(TlsRunTest, BootsWithTheStagingAuthorityNamedByTheVariable) {
    Serve(certificates.Issue("staging", {"127.0.0.1"}));
    // The object needs a name: an unnamed temporary would unset the variable at the end of this
    // statement, before the run starts.
    ScopedVariable bundle("BOOTSHELL_CA_BUNDLE", certificates.AuthorityFile().string());
    EXPECT_EQ(Run(), 0) << Output();
    ExpectStarted();
}

// The reason differs from that of an unknown issuer, which shows that the two refusals are told
// apart.
TEST_F(TlsRunTest, ASelfSignedServerIsRefusedWithoutItsCertificate) {
    Serve(certificates.SelfSigned("staging", {"127.0.0.1"}));
    ExpectRefusedAtTheConfiguration(Run(), "self-signed certificate");
}

TEST_F(TlsRunTest, AServerCertificateForAnotherNameIsRefusedThoughItsAuthorityIsTrusted) {
    // The authority is passed to the run below, so the chain verifies and only the name is left to
    // fail: the certificate lists cdn.staging.example.test, while the run connects to 127.0.0.1.
    Serve(certificates.Issue("elsewhere", {"cdn.staging.example.test"}));
    ExpectRefusedAtTheConfiguration(Run({"--cacert", certificates.AuthorityFile().string()}),
                                    "no alternative certificate subject name matches target host name '127.0.0.1'");
}

TEST_F(TlsRunTest, ABundleThatCannotBeReadStopsTheRunBeforeItBoots) {
    Serve(certificates.Issue("staging", {"127.0.0.1"}));
    // A path in the test's own temporary folder that nothing creates, so the file is sure to be
    // absent.
    const std::string missing = (work.Path() / "missing.pem").string();
    // Status 1, not the 3 of a run halted at its configuration: no boot began.
    // ExpectRefusedAtTheConfiguration therefore does not fit here, and no report is read.
    EXPECT_EQ(Run({"--cacert", missing}), 1) << Output();
    EXPECT_NE(Stderr().find("cannot read the CA bundle " + missing), std::string::npos) << Stderr();
    EXPECT_TRUE(server->RequestLog().empty());
}

}  // namespace
}  // namespace bs::test
