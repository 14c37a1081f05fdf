// The transport over TLS: what it trusts, what it refuses, and how a refusal reads.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backends/curl/curl_transport.h"
#include "platform/error.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/tls/test_certificates.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

std::string Origin(const ContentServer& server) {
    std::string base = server.BaseUrl();
    return base.substr(0, base.size() - 1);
}

// Fetches one file from server through a fresh transport, after trust(transport).
std::shared_ptr<RequestState> Fetch(const ContentServer& server, const std::function<void(CurlTransport&)>& trust) {
    // A transport per call, so authorities trusted in one fetch can't carry over into another. It
    // is destroyed on return, while the shared state lives on for the caller's checks.
    CurlTransport transport;
    // Runs before Start, so the transfer begins with its trust already settled.
    trust(transport);
    auto state = std::make_shared<RequestState>();
    state->url = server.BaseUrl() + "HotUpdate/file.bytes";
    transport.Start(state);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
    // timeout the unfinished state still goes back, and the caller's check of its result fails
    // too.
    EXPECT_TRUE(StepUntil([&] { return state->IsDone(); }, [&] { transport.Advance(); })) << state->url;
    return state;
}

class TlsTransportTest : public ::testing::Test {
protected:
    // googletest builds a fixture for each test, so each has its own authority. Declared here, it
    // outlives the servers and transports local to the test bodies.
    TestCertificates certificates;
};

TEST_F(TlsTransportTest, AServerOfATrustedAuthorityAnswers) {
    ContentServer server(certificates.Issue("loopback", {"127.0.0.1", "localhost"}));
    server.WriteFile("HotUpdate/file.bytes", "over tls");
    auto state = Fetch(server, [&](CurlTransport& t) { t.TrustAuthorities(certificates.AuthorityFile().string()); });
    EXPECT_EQ(state->result, RequestResult::Success) << state->error;
    EXPECT_EQ(std::string(state->body.begin(), state->body.end()), "over tls");
    EXPECT_EQ(state->responseCode, 200);
}

TEST_F(TlsTransportTest, ASelfSignedServerAnswersWhenItsOwnCertificateIsTrusted) {
    const TlsIdentity identity = certificates.SelfSigned("staging", {"127.0.0.1"});
    ContentServer server(identity);
    server.WriteFile("HotUpdate/file.bytes", "staged");
    // The server's own certificate serves as the authority file. Being self-signed it is its own
    // issuer, so the chain ends at a trusted certificate without the test authority.
    auto state = Fetch(server, [&](CurlTransport& t) { t.TrustAuthorities(identity.certificateFile.string()); });
    EXPECT_EQ(state->result, RequestResult::Success) << state->error;
}

struct Refusal {
    // Becomes the end of the generated test name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    // Makes the server's identity from the test's authority.
    std::function<TlsIdentity(TestCertificates&)> identity;
    // False leaves the fresh transport without the test's authority.
    bool trustTheAuthority;
    // Compared as part of the whole error text, so it has to match the TLS or curl wording
    // exactly.
    const char* reason;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it, a failing case would print the struct as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

// Adds only the parameter interface. TestWithParam would bring in a second ::testing::Test base
// beside the one TlsTransportTest already has.
class TlsRefusalTest : public TlsTransportTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TlsRefusalTest, EndsAsAConnectionErrorThatNamesTheHostAndTheReason) {
    // The identity is made here because parameters are built before any fixture exists; they can
    // carry only a function that takes the certificates.
    ContentServer server(GetParam().identity(certificates));
    server.WriteFile("HotUpdate/file.bytes", "never read");
    auto state = Fetch(server, [&](CurlTransport& t) {
        if (GetParam().trustTheAuthority) t.TrustAuthorities(certificates.AuthorityFile().string());
    });
    EXPECT_EQ(state->result, RequestResult::ConnectionError);
    EXPECT_EQ(state->error, "certificate verify failed for " + Origin(server) + ": " + GetParam().reason);
    EXPECT_TRUE(state->body.empty());
    EXPECT_TRUE(server.RequestLog().empty()) << "no request may reach an unverified server";
}

// Each case breaks one link: an issuer outside the trusted authority, an authority not trusted, a
// name that doesn't match, or a validity that has passed. Where the authority is trusted, the
// refusal can't be blamed on a missing one.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsRefusalTest,
    ::testing::Values(
        Refusal{"SelfSignedAndUntrusted", [](TestCertificates& c) { return c.SelfSigned("staging", {"127.0.0.1"}); },
                true, "self-signed certificate"},
        Refusal{"AuthorityNotTrusted", [](TestCertificates& c) { return c.Issue("loopback", {"127.0.0.1"}); }, false,
                "unable to get local issuer certificate"},
        Refusal{"IssuedForAnotherName",
                [](TestCertificates& c) { return c.Issue("elsewhere", {"staging.example.test"}); }, true,
                "no alternative certificate subject name matches target host name '127.0.0.1'"},
        Refusal{"Expired",
                [](TestCertificates& c) { return c.Issue("old", {"127.0.0.1"}, Validity::Expired); }, true,
                "certificate has expired"}),
    [](const auto& info) { return std::string(info.param.name); });

// The server speaks HTTP/1.1 only: requests that wait for a shared HTTP/2 connection
// must still get connections of their own once the handshake has said no.
TEST_F(TlsTransportTest, ConcurrentRequestsToAnHttp1ServerStillRunSideBySide) {
    ContentServer server(certificates.Issue("loopback", {"127.0.0.1"}));
    server.WriteFile("slow", "slow");
    server.WriteFile("fast", "fast");
    // Slow is started first and held back 400 ms. Were both sent one after the other on a single
    // connection, fast would have to finish second.
    server.Delay("/slow", std::chrono::milliseconds(400));
    CurlTransport transport;
    transport.TrustAuthorities(certificates.AuthorityFile().string());
    std::vector<std::shared_ptr<RequestState>> requests;
    for (const char* name : {"slow", "fast"}) {
        requests.push_back(std::make_shared<RequestState>());
        requests.back()->url = server.BaseUrl() + name;
        transport.Start(requests.back());
    }
    // Waits for the whole transport, since the comparison below needs both completion orders.
    ASSERT_TRUE(StepUntil([&] { return !transport.Busy(); }, [&] { transport.Advance(); }));
    for (const auto& request : requests) ASSERT_EQ(request->result, RequestResult::Success) << request->error;
    EXPECT_LT(requests[1]->completionOrder, requests[0]->completionOrder) << "the fast one waited for the slow one";
}

TEST_F(TlsTransportTest, HttpsToAPlainServerReadsAsAFailedHandshake) {
    ContentServer plain;
    plain.WriteFile("HotUpdate/file.bytes", "plain");
    CurlTransport transport;
    auto state = std::make_shared<RequestState>();
    // Written by hand to pair the https scheme with the port of a server that was given no
    // identity.
    const std::string origin = "https://127.0.0.1:" + std::to_string(plain.Port());
    state->url = origin + "/HotUpdate/file.bytes";
    transport.Start(state);
    ASSERT_TRUE(StepUntil([&] { return state->IsDone(); }, [&] { transport.Advance(); }));
    EXPECT_EQ(state->result, RequestResult::ConnectionError);
    // The client takes the plain HTTP answer for a TLS record and finds no valid version in it,
    // which is where this reason comes from.
    EXPECT_EQ(state->error, "TLS handshake failed for " + origin + ": wrong version number");
}

TEST_F(TlsTransportTest, ABundleThatCannotBeUsedIsRefusedAtOnceNamingTheFile) {
    TempDir folder;
    const auto empty = folder.Path() / "empty.pem";
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // transport reads it.
    std::ofstream(empty) << "no certificate here\n";
    // Two ways to be unusable: a path that was never created, and a file that exists but holds no
    // certificate.
    for (const auto& file : {folder.Path() / "missing.pem", empty}) {
        CurlTransport transport;
        try {
            // No request is started, so the error has to come from this call itself.
            transport.TrustAuthorities(file.string());
            // Reached only when nothing was thrown. It records the failure and lets the loop go on
            // to the next file.
            ADD_FAILURE() << "accepted " << file;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace bs::test
