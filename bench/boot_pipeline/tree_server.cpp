/*
 * Provides the server that a published tree is downloaded from, picked by an environment variable:
 * one inside this process, or a child process running the built program or nginx. A child's port
 * is chosen at construction, so its address can be published before anything listens. The caller
 * fills Root and then calls Start, which spawns the child and returns once the port accepts
 * connections. Destroying the object stops the child and waits for it.
 */
#include "bench/boot_pipeline/tree_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

// POSIX leaves this declaration to the program; passing it on gives the child this process's
// environment.
extern char** environ;

namespace bs::bench {

namespace {

// Port and address are stored in network byte order, as the socket calls expect. Port 0 asks the
// kernel to choose one when binding.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port nobody listens on now; the child binds it a moment later.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // Binding to port 0 makes the kernel pick a free port, and getsockname reads back which one it
    // was.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    close(s);
    return ntohs(address.sin_port);
}

// One connection attempt, closed straight away; while nothing listens, loopback refuses it and the
// result is false.
bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool ok = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

// Forwards to a ContentServer that lives as long as this object. It does not override Start, so
// the one from TreeServer applies.
class InProcessServer : public TreeServer {
public:
    const std::filesystem::path& Root() const override { return server_.Root(); }
    std::string BaseUrl() const override { return server_.BaseUrl(); }

private:
    bs::test::ContentServer server_;
};

// A server program over a folder of our own, stopped with SIGTERM when this goes away.
class ChildServer : public TreeServer {
public:
    explicit ChildServer(std::string kind) : kind_(std::move(kind)), port_(FreePort()) {
        std::filesystem::create_directories(root_);
    }
    ~ChildServer() override {
        // 0 means that no child is running. The check matters because kill with a pid of 0 would
        // signal this process's whole group.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Waits for the exit, so no zombie remains and the child is gone before work_ is
        // destroyed.
        waitpid(pid_, nullptr, 0);
    }
    const std::filesystem::path& Root() const override { return root_; }
    std::string BaseUrl() const override { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    void Start() override {
        if (pid_ > 0) return;
        std::vector<std::string> args;
        if (kind_ == "serve") {
            args = {bs::test::BootshellPath(), "serve", root_.string(), "--host", "127.0.0.1", "--port",
                    std::to_string(port_)};
        } else {
            // With `daemon off` nginx stays the process that was spawned, so pid_ is the right one
            // to watch and to stop; if it went to the background, the wait below would see an
            // exit. The high keepalive_requests keeps nginx from closing a connection in the
            // middle of a tree of thousands of files.
            const auto conf = work_.Path() / "nginx.conf";
            std::ofstream(conf) << "daemon off;\nuser root;\nworker_processes 4;\n"
                                << "pid " << (work_.Path() / "nginx.pid").string() << ";\n"
                                << "error_log " << (work_.Path() / "error.log").string() << ";\n"
                                << "events { worker_connections 1024; }\n"
                                << "http {\n  access_log off;\n  sendfile on;\n  keepalive_requests 100000;\n"
                                << "  default_type application/octet-stream;\n"
                                << "  client_body_temp_path " << work_.Path().string() << ";\n"
                                << "  server { listen 127.0.0.1:" << port_ << "; root " << root_.string()
                                << "; }\n}\n";
            args = {"nginx", "-p", work_.Path().string(), "-c", conf.string()};
        }
        // These pointers lead into the strings of `args`, which must stay unchanged until the
        // spawn. The list ends with a null pointer, as exec requires.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = (work_.Path() / "server.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Runs after the open above, so standard error joins standard output in the log.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // Searches PATH for a bare name such as nginx, and returns an error number instead of
        // setting errno.
        const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Accepts(port_)) {
            // WNOHANG makes this a quick look: a child that has already exited, say over a bad
            // configuration, is reported at once instead of after the 20 seconds.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
                // A reaped pid may be reused by another process, so the destructor must not signal
                // it.
                pid_ = 0;
                throw std::runtime_error(kind_ + " did not start: " + bs::test::ReadText(log));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::string kind_;
    bs::test::TempDir work_;
    // Built from work_, so it must be declared after it: members are initialised in order of
    // declaration.
    std::filesystem::path root_ = work_.Path() / "root";
    int port_;
    pid_t pid_ = 0;
};

}  // namespace

std::string TreeServerKind() {
    const char* kind = std::getenv("BS_BENCH_SERVER");
    // An empty variable counts as unset.
    return kind && *kind ? kind : "content";
}

std::unique_ptr<TreeServer> MakeTreeServer() {
    const std::string kind = TreeServerKind();
    if (kind == "content") return std::make_unique<InProcessServer>();
    if (kind == "serve" || kind == "nginx") return std::make_unique<ChildServer>(kind);
    // A misspelt kind raises here instead of falling back to the default, so figures are not taken
    // from a server nobody asked for.
    throw std::runtime_error("BS_BENCH_SERVER: unknown server " + kind + " (content, serve or nginx)");
}

}  // namespace bs::bench
