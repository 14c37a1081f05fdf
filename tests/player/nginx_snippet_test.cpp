// The nginx snippet that publish writes, in a real nginx (Debian's, as CI installs it)
// started on a free loopback port: included by its absolute path into a server block
// that already has `location /`, it loads, the example boots through it, and each
// kind of file gets its Cache-Control.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/player/run_program_fixture.h"
#include "tests/support/wait/step_until.h"

// POSIX leaves it to the program to declare this. Spawn passes it on so that nginx inherits the
// environment of the test.
extern char** environ;

namespace bs::test {
namespace {

// The first of the usual install paths that this user may execute, or an empty string, on which
// the test skips itself.
std::string NginxProgram() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// Binds to port 0, which makes the kernel choose a free port, then reads the choice back with
// getsockname. Returns 0 if any step fails. The socket is closed again so that nginx can bind the
// port itself.
int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0) close(s);
    return port;
}

// nginx in the foreground with everything it writes in its own folder.
class Nginx {
public:
    // Writes the configuration and runs nothing yet; Test and Start launch the program on it.
    Nginx(const std::string& program, const std::filesystem::path& folder, const std::string& conf)
        : program_(program), folder_(folder) {
        WriteText(folder / "nginx.conf", conf);
    }
    // Waits after the signal so that the process is gone, and its port and files released, before
    // the fixture removes the folder that nginx writes to.
    ~Nginx() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // `nginx -t`: its exit status, its words in Output().
    int Test() { return Wait(Spawn({"-t"})); }
    // Returns at once, before nginx listens, so the caller has to poll. A failed spawn leaves pid_
    // at -1, which Running and the destructor take as no child.
    void Start() { pid_ = Spawn({}); }
    // With WNOHANG, waitpid gives 0 while the child lives and something else once it has exited.
    // This watches the server itself only because the configuration turns off both the daemon and
    // the master process.
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string Output() const { return ReadText(folder_ / "output.txt") + ReadText(folder_ / "error.log"); }

private:
    int Spawn(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {program_, "-p", folder_.string(), "-c", (folder_ / "nginx.conf").string(),
                                         "-e", (folder_ / "error.log").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // argv points into the strings of args, so args must not change from here until the spawn.
        // The list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = (folder_ / "output.txt").string();
        // The order counts: standard output is redirected first, then standard error is made a
        // copy of it. Swapped, errors would go to the test's own output. Appending keeps the words
        // of `nginx -t` when the server starts later.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        // posix_spawn returns an error number directly, with 0 for success.
        const int failed = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return failed ? -1 : pid;
    }
    static int Wait(int pid) {
        int status = 0;
        // The check for a failed spawn comes first, because waitpid(-1) would wait for any child
        // of the test. A child ended by a signal also gives -1, so it cannot pass for exit status
        // 0.
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string program_;
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

class NginxSnippetTest : public RunProgramTest {};

TEST_F(NginxSnippetTest, TheWrittenRulesLoadInAServerWithLocationSlashAndGiveEachFileItsCaching) {
    const std::string program = NginxProgram();
    if (program.empty()) GTEST_SKIP() << "nginx is not installed (scripts/install-deps.sh installs it)";
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    // The port must be known before publishing, as this address is handed to the publisher and
    // later to the run.
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::filesystem::path site = work.Path() / "site";
    PublishExampleTo(site, base);

    const std::filesystem::path folder = work.Path() / "nginx";
    std::filesystem::create_directories(folder);
    const std::string temp = (folder / "temp").string();
    // A server as a team has one: a root, its own `location /`, and the rules included.
    Nginx nginx(program, folder,
                "daemon off;\nmaster_process off;\npid " + (folder / "nginx.pid").string() +
                    ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                    "  client_body_temp_path " + temp + "/body;\n  proxy_temp_path " + temp + "/proxy;\n"
                    "  fastcgi_temp_path " + temp + "/fastcgi;\n  uwsgi_temp_path " + temp + "/uwsgi;\n"
                    "  scgi_temp_path " + temp + "/scgi;\n"
                    "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + site.string() +
                    ";\n    location / { try_files $uri =404; }\n    include " +
                    (site / "nginx_cache_rules.conf").string() + ";\n  }\n}\n");
    // nginx creates the last folder of each temporary path but not its parents, so this one has to
    // exist before the configuration is tested.
    std::filesystem::create_directories(temp);
    ASSERT_EQ(nginx.Test(), 0) << nginx.Output();
    nginx.Start();
    httplib::Client client("127.0.0.1", port);
    // Any HTTP status counts as an answer, a 404 too. The wait also ends if nginx dies, and the
    // last Running() tells the two outcomes apart.
    ASSERT_TRUE(WaitUntil([&] { return client.Get("/") != nullptr || !nginx.Running(); }) && nginx.Running())
        << nginx.Output();

    EXPECT_EQ(Run(base, "1.0.0"), 0) << Stderr();

    struct Case {
        std::string path;
        const char* cacheControl;
    };
    // The stored name contains the digest of the content, so it has to be looked up in the
    // published tree. Such a name can be cached for a year, 365 * 86400 = 31536000 seconds.
    const std::string mainCode = "/HotUpdate/" + PublishedFileIn(site, "MainCode.dll");
    const Case cases[] = {
        {"//GameConf/hotUpdateConf_1.0.0.json", "no-cache"},  // as the shell asks for it
        {"/HotUpdate/dll_1.0.1.json", "no-cache"},
        {mainCode, "public, max-age=31536000, immutable"},
        {"/StreamingAssets/AssetBundles/base.bundle", "no-cache"},
        {"/StreamingAssets/bg01.png", "no-cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = client.Get(c.path);
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Cache-Control"), c.cacheControl);
        const std::string etag = answer->get_header_value("ETag");
        EXPECT_FALSE(etag.empty()) << "nothing to revalidate with";
        // Sending the file's own ETag back must give 304 without a body: a client told "no-cache"
        // pays for a question, not for a second download.
        const auto again = client.Get(c.path, {{"If-None-Match", etag}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 304);
    }
}

}  // namespace
}  // namespace bs::test
