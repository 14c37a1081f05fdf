// The transport against a server that offers HTTP/2: a stage's concurrent requests to
// one host travel as streams of a few connections, never one connection each. Whether
// two streams of one connection are open at the same instant is the scheduler's call
// (a loaded machine may let each finish before the next starts), so only what the
// transport guarantees is checked: the host's connection cap, and requests sharing one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backends/curl/curl_transport.h"
#include "tests/support/bytes/random_bytes.h"
#include "tests/support/http2/http2_server.h"
#include "tests/support/tls/test_certificates.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

// What went over which connection, for a failure message: the whole log runs long.
std::string Summary(const Http2Server& server) {
    std::ostringstream out;
    out << server.Connections() << " TLS connection(s);";
    for (const auto& [id, paths] : server.RequestsByConnection()) out << " connection " << id << ": " << paths.size() << " request(s);";
    out << " at most " << server.MostStreamsOpenAtOnce() << " stream(s) open at once";
    return out.str();
}

TEST(Http2TransportTest, ConcurrentRequestsToOneHostTravelAsStreamsOfAFewConnections) {
    TestCertificates certificates;
    Http2Server server(certificates.Issue("loopback", {"127.0.0.1"}));
    constexpr int kFiles = 24;
    constexpr std::size_t kFileBytes = 300 * 1024;
    CurlTransport transport;
    transport.TrustAuthorities(certificates.AuthorityFile().string());
    std::vector<Bytes> contents;
    std::vector<std::shared_ptr<RequestState>> requests;
    std::multiset<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = "HotUpdate/file" + std::to_string(i) + ".bytes";
        contents.push_back(RandomBytes(kFileBytes, static_cast<unsigned>(i)));
        server.WriteFile(path, contents.back());
        paths.insert("/" + path);
        requests.push_back(std::make_shared<RequestState>());
        requests.back()->url = server.BaseUrl() + path;
    }
    for (const auto& request : requests) transport.Start(request);
    ASSERT_TRUE(StepUntil([&] { return !transport.Busy(); }, [&] { transport.Advance(); })) << Summary(server);

    for (std::size_t i = 0; i < requests.size(); ++i) {
        const RequestState& request = *requests[i];
        ASSERT_EQ(request.result, RequestResult::Success) << request.url << ": " << request.error;
        EXPECT_EQ(request.responseCode, 200) << request.url;
        EXPECT_TRUE(request.body == contents[i]) << request.url << " came back altered";
    }
    // The server logs each request before it answers it, so every one is in the log by
    // now; the wait only covers the log's last write reaching the file.
    const auto logged = [&] {
        std::size_t count = 0;
        for (const auto& [id, onConnection] : server.RequestsByConnection()) count += onConnection.size();
        return count == paths.size();
    };
    ASSERT_TRUE(WaitUntil(logged)) << Summary(server);
    // The transport's cap on connections to one host.
    EXPECT_LE(server.Connections(), 6u) << Summary(server);
    std::multiset<std::string> served;
    std::size_t busiest = 0;
    for (const auto& [id, onConnection] : server.RequestsByConnection()) {
        served.insert(onConnection.begin(), onConnection.end());
        busiest = std::max(busiest, onConnection.size());
    }
    EXPECT_EQ(served, paths);
    // The server speaks only HTTP/2, so requests that share a connection are its streams.
    EXPECT_GE(busiest, (paths.size() + 5) / 6) << Summary(server);
}

}  // namespace
}  // namespace bs::test
