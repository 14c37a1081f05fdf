// The development content server: what it answers for each request path, and its log.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "player/serve/content_tree_server.h"
#include "player/serve/request_path.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/tls/test_certificates.h"

namespace bs::test {
namespace {

using Clock = std::chrono::steady_clock;

// The stream is closed when the statement ends, so a rename that follows moves a complete file.
void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps the served folder and the outside folder in separate temporary directories, so whatever
// holds "secret" can be reached from the site just through a link. Each test gets its own tree,
// server and log.
class ContentTreeServerTest : public ::testing::Test {
protected:
    ContentTreeServerTest() {
        Write(outside.Path() / "secret.txt", "secret");
        Write(site() / "GameConf/hotUpdateConf_1.0.0.json", R"({"version":"1.0.1"})");
        Write(site() / "HotUpdate/dll_1.0.1.json", "{}");
        std::filesystem::create_symlink(outside.Path() / "secret.txt", site() / "leak.txt");
        // Links that stay inside, and ones that leave by a relative path or lead to no file.
        Write(site() / "sub/real.txt", "real");
        // A relative target is resolved from the folder that holds the link, not from the working
        // directory of the process.
        std::filesystem::create_symlink("sub/real.txt", site() / "inside.txt");
        std::filesystem::create_symlink("sub", site() / "inside");
        std::filesystem::create_symlink(site() / "sub/real.txt", site() / "absolute.txt");
        std::filesystem::create_symlink(std::filesystem::relative(outside.Path(), site()), site() / "escape");
        // Creating a link does not check its target, so this one can point at a file that does not
        // exist.
        std::filesystem::create_symlink("sub/missing.txt", site() / "dangling.txt");
        // An ordinary blocking open of a FIFO for reading waits until a writer opens it, which
        // would hold up the request.
        mkfifo((site() / "fifo").c_str(), 0644);
        // Started last, when the tree is complete; the constructor throws if the folder is
        // missing. Port 0 lets the system pick a free port, which the tests read back with Port().
        // The callback runs on the server's workers, hence the lock around the shared lines.
        server = std::make_unique<serve::ContentTreeServer>(site().string(), "127.0.0.1", 0,
                                                            [this](const std::string& line) {
                                                                std::lock_guard lock(mutex);
                                                                lines.push_back(line);
                                                            });
    }
    std::filesystem::path site() const { return root.Path() / "site"; }

    TempDir outside;
    TempDir root;
    std::mutex mutex;
    std::vector<std::string> lines;
    // Declared last so that it is destroyed first, while the mutex and the lines its callback uses
    // still exist. It is a pointer because it can be built no earlier than the constructor body,
    // after the folder is filled.
    std::unique_ptr<serve::ContentTreeServer> server;
};

// One request and its expected answer. The name becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores. A null body means that the body is not
// compared.
struct PathCase {
    const char* name;
    const char* path;
    int status;
    const char* body;
};

// Joins the fixture to the table below, so each row runs against a newly built tree and server.
class ServedPaths : public ContentTreeServerTest, public ::testing::WithParamInterface<PathCase> {};

// Paths that would leave the folder expect 403, and those that lead to no regular file inside it
// expect 404. The lambda names each test after its row, as in Paths/ServedPaths.Answer/Fifo.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServedPaths,
    ::testing::Values(PathCase{"File", "/HotUpdate/dll_1.0.1.json", 200, "{}"},
                      // The shell's base address ends in "/" and the configuration's path starts with one.
                      PathCase{"RepeatedSlashes", "//GameConf/hotUpdateConf_1.0.0.json", 200, R"({"version":"1.0.1"})"},
                      PathCase{"Missing", "/HotUpdate/dll_9.json", 404, nullptr},
                      PathCase{"Folder", "/HotUpdate", 404, nullptr},
                      PathCase{"Root", "/", 404, nullptr},
                      PathCase{"DotDot", "/HotUpdate/../../secret.txt", 403, nullptr},
                      PathCase{"EscapedDotDot", "/%2e%2e/secret.txt", 403, nullptr},
                      PathCase{"LinkLeavingTheFolder", "/leak.txt", 403, nullptr},
                      PathCase{"LinkInsideTheFolder", "/inside.txt", 200, "real"},
                      PathCase{"LinkedFolderInsideTheFolder", "/inside/real.txt", 200, "real"},
                      // Resolved beneath the folder, an absolute link has no meaning: refused
                      // even where it points inside.
                      PathCase{"AbsoluteLink", "/absolute.txt", 403, nullptr},
                      PathCase{"RelativeLinkLeavingTheFolder", "/escape/secret.txt", 403, nullptr},
                      PathCase{"DanglingLink", "/dangling.txt", 404, nullptr},
                      // Opened without waiting for a writer, and refused as no regular file.
                      PathCase{"Fifo", "/fifo", 404, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ServedPaths, Answer) {
    httplib::Client client("127.0.0.1", server->Port());
    auto response = client.Get(GetParam().path);
    ASSERT_TRUE(response) << httplib::to_string(response.error());
    EXPECT_EQ(response->status, GetParam().status);
    if (GetParam().body) {
        EXPECT_EQ(response->body, GetParam().body);
    }
    // Some of the refused paths contain the word themselves, such as /escape/secret.txt, so an
    // error body that echoed the request path would fail here too.
    if (GetParam().status != 200) {
        EXPECT_EQ(response->body.find("secret"), std::string::npos);
    }
}

TEST_F(ContentTreeServerTest, LogsEachRequestWithMethodPathAndStatus) {
    httplib::Client client("127.0.0.1", server->Port());
    client.Get("//GameConf/hotUpdateConf_1.0.0.json");
    client.Get("/nothing");
    // The client can have its answer before the line is logged, so the server is stopped before
    // the lines are read; the comparison relies on both having been added by then.
    server->Stop();
    std::lock_guard lock(mutex);
    // Each answer is logged once it has been sent, on the worker that sent it; two
    // connections' lines may come in either order.
    std::vector<std::string> logged = lines;
    // Sorting gives a fixed order: '/' comes before 'n', so the path with two slashes is first. It
    // is logged as it was asked, not collapsed.
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, (std::vector<std::string>{"GET //GameConf/hotUpdateConf_1.0.0.json 200", "GET /nothing 404"}));
}

// A file of the folder swapped again and again for a link to a file outside it (absolute
// and relative), while it is asked for: every answer is the file, a refusal or a 404,
// never the outside file. Checking a path and then opening it would serve the outside
// file whenever the swap falls between the two.
TEST_F(ContentTreeServerTest, AFileSwappedForALinkOutsideIsNeverServedThroughIt) {
    Write(site() / "swapped.txt", "public");
    // Computed from the site folder, because the link that uses it is placed directly there.
    const auto relativeSecret = std::filesystem::relative(outside.Path() / "secret.txt", site());
    std::atomic<bool> done = false;
    // One time limit for both loops, so a slow machine makes fewer swaps and requests instead of
    // running longer.
    const auto end = Clock::now() + std::chrono::seconds(2);
    std::thread swapper([&] {
        for (int i = 0; i < 20000 && !done && Clock::now() < end; ++i) {
            std::error_code error;
            // Steps alternate between file and link, and the links between the two kinds: 0 file,
            // 1 absolute link, 2 file, 3 relative link, 4 file again.
            if (i % 2 == 0) {
                // Written under another name and then renamed over the served one. A rename
                // replaces its target in one step, so a request does not meet a half-written file
                // and a 200 can be held to the exact text.
                Write(site() / ".regular", "public");
                std::filesystem::rename(site() / ".regular", site() / "swapped.txt", error);
            } else {
                // Creating a link fails if the name exists, so one left by a failed rename is
                // cleared first. The error_code overloads keep a failure from throwing, which
                // would end the whole program from this thread.
                std::filesystem::remove(site() / ".link", error);
                std::filesystem::create_symlink(i % 4 == 1 ? outside.Path() / "secret.txt" : relativeSecret,
                                                site() / ".link", error);
                // Renaming moves the link itself, not the file it points to.
                std::filesystem::rename(site() / ".link", site() / "swapped.txt", error);
            }
        }
    });
    httplib::Client client("127.0.0.1", server->Port());
    // Reusing one connection saves a connect per request, so more requests fall among the swaps.
    client.set_keep_alive(true);
    int answered = 0;
    for (int i = 0; i < 3000 && Clock::now() < end; ++i) {
        auto response = client.Get("/swapped.txt");
        ASSERT_TRUE(response) << httplib::to_string(response.error());
        ++answered;
        EXPECT_EQ(response->body.find("secret"), std::string::npos) << "request " << i;
        if (response->status == 200) {
            EXPECT_EQ(response->body, "public");
        } else {
            EXPECT_TRUE(response->status == 403 || response->status == 404) << response->status;
        }
    }
    // Ends the swapper early; otherwise the join would wait for its remaining steps or the time
    // limit.
    done = true;
    swapper.join();
    // Without one answer the checks in the loop would have passed without testing anything.
    EXPECT_GT(answered, 0);
}

TEST_F(ContentTreeServerTest, BaseUrlEndsInASlash) {
    // The server was started with port 0, so the address has to carry the port really bound.
    EXPECT_EQ(server->BaseUrl(), "http://127.0.0.1:" + std::to_string(server->Port()) + "/");
}

TEST_F(ContentTreeServerTest, RefusesAPortThatIsTaken) {
    // By another server of ours, and by a plain listening socket of anyone's.
    EXPECT_THROW(serve::ContentTreeServer(site().string(), "127.0.0.1", server->Port(), {}), Error);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays zero from the initializer, so bind picks a free one and getsockname reads it
    // back below. It is in network byte order, hence the ntohs.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_THROW(serve::ContentTreeServer(site().string(), "127.0.0.1", ntohs(address.sin_port), {}), Error);
    close(fd);
}

TEST(ContentTreeServerTls, AnswersOverHttpsWithTheCertificateGiven) {
    TestCertificates certificates;
    const TlsIdentity identity = certificates.Issue("serve", {"127.0.0.1"});
    TempDir site;
    Write(site.Path() / "GameConf/hotUpdateConf_1.0.0.json", R"({"version":"1.0.1"})");
    serve::ContentTreeServer server(site.Path().string(), "127.0.0.1", 0, {},
                                    serve::TlsFiles{identity.certificateFile.string(), identity.keyFile.string()});
    EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(server.Port()) + "/");

    httplib::SSLClient client("127.0.0.1", server.Port());
    // The test authority is not among the system's trusted ones, so the client has to be given its
    // certificate. With verification on, an answer also shows that the server presented the
    // certificate it was given.
    client.set_ca_cert_path(certificates.AuthorityFile().c_str());
    client.enable_server_certificate_verification(true);
    auto response = client.Get("//GameConf/hotUpdateConf_1.0.0.json");
    ASSERT_TRUE(response) << httplib::to_string(response.error());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"version":"1.0.1"})");
}

TEST(ContentTreeServerTls, RefusesACertificateWithoutItsKey) {
    TestCertificates certificates;
    const TlsIdentity identity = certificates.Issue("serve", {"127.0.0.1"});
    const TlsIdentity other = certificates.Issue("other", {"127.0.0.1"});
    TempDir site;
    // First a key that exists but belongs to another certificate, then a file that does not exist.
    // Both must be refused by the constructor, with a message naming the certificate file.
    for (const auto& key : {other.keyFile, site.Path() / "missing.key"}) {
        try {
            serve::ContentTreeServer server(site.Path().string(), "127.0.0.1", 0, {},
                                            serve::TlsFiles{identity.certificateFile.string(), key.string()});
            // Reached when the constructor returned instead of throwing.
            ADD_FAILURE() << "served with " << key;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(identity.certificateFile.string()), std::string::npos) << e.what();
        }
    }
}

TEST(ContentTreeServer, RefusesAMissingFolder) {
    EXPECT_THROW(serve::ContentTreeServer("/nonexistent/site"), Error);
}

// Empty and "." segments are dropped, while a name that merely begins with two dots is kept. The
// root gives an empty path, which is a result and not a refusal.
TEST(RelativeRequestPath, CollapsesSeparatorsAndRefusesEscapes) {
    EXPECT_EQ(serve::RelativeRequestPath("//a///b/./c.json"), "a/b/c.json");
    EXPECT_EQ(serve::RelativeRequestPath("/a/..hidden"), "a/..hidden");
    EXPECT_EQ(serve::RelativeRequestPath("/"), "");
    // The last path is given its length, 4, because a view built from the literal alone would stop
    // at the NUL and test just "/a".
    for (std::string_view bad : {std::string_view("/../x"), std::string_view("/a/../../x"), std::string_view("/a\\..\\x"), std::string_view("/a\0b", 4)})
        EXPECT_FALSE(serve::RelativeRequestPath(bad)) << bad;
}

}  // namespace
}  // namespace bs::test
