// TLS sessions kept across runs: a later run's first connection resumes the session of
// the one before; the files are the owner's only; a damaged or foreign file costs a full
// handshake and nothing else.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "backends/curl/curl_transport.h"
#include "backends/curl/tls_sessions.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/tls/test_certificates.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

class TlsSessionsTest : public ::testing::Test {
protected:
    void SetUp() override { server.WriteFile("HotUpdate/file.bytes", "over tls"); }

    // One run: a fresh transport with the same session folder fetches the file; whether
    // the server saw that connection resume a session.
    bool RunResumed() {
        CurlTransport transport;
        transport.TrustAuthorities(certificates.AuthorityFile().string());
        transport.KeepTlsSessionsIn(Folder().string());
        auto state = std::make_shared<RequestState>();
        state->url = server.BaseUrl() + "HotUpdate/file.bytes";
        transport.Start(state);
        EXPECT_TRUE(StepUntil([&] { return state->IsDone(); }, [&] { transport.Advance(); }));
        EXPECT_EQ(state->result, RequestResult::Success) << state->error;
        const std::vector<bool> resumed = server.ResumedLog();
        return !resumed.empty() && resumed.back();
    }

    std::filesystem::path Folder() const { return data.Path() / "tls_sessions"; }
    std::filesystem::path SessionFile() const {
        return TlsSessions(Folder().string()).FileFor("127.0.0.1:" + std::to_string(server.Port()));
    }

    TestCertificates certificates;
    ContentServer server{certificates.Issue("loopback", {"127.0.0.1"})};
    TempDir data;
};

TEST_F(TlsSessionsTest, TheNextRunResumesTheSessionKeptInAnOwnerOnlyFile) {
    EXPECT_FALSE(RunResumed()) << "nothing kept yet";
    ASSERT_TRUE(std::filesystem::exists(SessionFile()));
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(SessionFile().c_str(), &file), 0);
    ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(SessionFile().string() + ".tmp"));

    EXPECT_TRUE(RunResumed());
    EXPECT_TRUE(RunResumed()) << "the session kept by a resumed run serves the next one";
}

TEST_F(TlsSessionsTest, ADamagedSessionFileIsIgnoredAndReplaced) {
    RunResumed();
    ASSERT_TRUE(std::filesystem::exists(SessionFile()));
    for (const std::string& damage : {std::string("not a session"), std::string()}) {
        {
            std::ofstream out(SessionFile(), std::ios::binary | std::ios::trunc);
            out << damage;
        }
        EXPECT_FALSE(RunResumed()) << "a full handshake with " << damage.size() << " bytes";
        EXPECT_TRUE(RunResumed()) << "and a good session kept in its place";
    }
    // A well-formed file cut short is no better.
    std::filesystem::resize_file(SessionFile(), std::filesystem::file_size(SessionFile()) - 10);
    EXPECT_FALSE(RunResumed());
    EXPECT_TRUE(RunResumed());
}

TEST_F(TlsSessionsTest, OnlyHttpsAddressesHaveAKey) {
    EXPECT_EQ(TlsSessionKey("https://cdn.example.com/a"), "cdn.example.com:443");
    EXPECT_EQ(TlsSessionKey("https://cdn.example.com:8443/a"), "cdn.example.com:8443");
    EXPECT_EQ(TlsSessionKey("http://cdn.example.com/a"), "");
    EXPECT_EQ(TlsSessionKey("file:///tmp/a"), "");
}

}  // namespace
}  // namespace bs::test
