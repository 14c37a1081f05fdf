/*
 * The constructor picks a free port and TryStart forks nghttpd on it, with its output going to a
 * log file. That log is the only channel back: it tells when the server listens, and later the
 * counting methods reread it whole and parse its complete lines. The counts therefore show what
 * the server has written so far, not what a client has just sent. A pid_ of -1 means there is no
 * child to kill or reap.
 */
#include "tests/support/http2/http2_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/error.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

constexpr int kStartAttempts = 5;
// How long nghttpd may take to say it listens; it takes milliseconds.
constexpr std::chrono::seconds kStartDeadline{10};

// A port nobody listens on now. Another process may take it before nghttpd binds it;
// then nghttpd exits at once and the next attempt picks another.
int FreeLoopbackPort() {
    // The port stays 0 in the address, so bind lets the kernel choose a free one and getsockname
    // reads it back. The socket is closed before returning so that nghttpd can bind the port. A
    // failure gives 0, which the constructor counts as a used attempt.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines the server has finished writing; the last one may still be under way.
std::vector<std::string> CompleteLines(const std::string& text) {
    // Only text ended by a newline counts: "a\nb\nc" gives "a" and "b", and "c" waits for a later
    // read.
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

bool IsExecutable(const std::filesystem::path& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

std::filesystem::path FindNghttpd() {
    // Debian puts it in /usr/sbin, which a user's PATH often lacks.
    const std::filesystem::path debian = "/usr/sbin/nghttpd";
    if (IsExecutable(debian)) return debian;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry stands for the current folder, which is not searched here.
        if (folder.empty()) continue;
        const auto candidate = std::filesystem::path(folder) / "nghttpd";
        if (IsExecutable(candidate)) return candidate;
    }
    return {};
}

// Both paths are built from folder_, which works because the class declares folder_ before them;
// members are initialised in declaration order.
Http2Server::Http2Server(const TlsIdentity& tls) : root_(folder_.Path() / "htdocs"), logFile_(folder_.Path() / "nghttpd.log") {
    std::filesystem::create_directories(root_);
    // Only a false from TryStart leads to another attempt. Its exceptions, such as the one for a
    // program that is not installed, leave the loop at once, since a new port would not help.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        const int port = FreeLoopbackPort();
        if (port != 0 && TryStart(tls, port)) return;
    }
    throw Error("Http2Server: nghttpd did not start listening; its last words:\n" + Log());
}

Http2Server::~Http2Server() { Stop(); }

bool Http2Server::TryStart(const TlsIdentity& tls, int port) {
    const std::filesystem::path program = FindNghttpd();
    if (program.empty())
        throw Error(
            "Http2Server: nghttpd is not installed; the HTTP/2 tests need the Debian package nghttp2-server "
            "(scripts/install-deps.sh installs it)");
    const std::string portText = std::to_string(port);
    std::vector<std::string> args = {program.string(),      "--verbose",          "--address=127.0.0.1",
                                     "--htdocs=" + root_.string(), portText, tls.keyFile.string(),
                                     tls.certificateFile.string()};
    // The pointers refer to the strings in args, so args must stay unchanged until exec. The array
    // is built before the fork because allocating memory in the child of a threaded process could
    // deadlock.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Each attempt truncates the log, so the constructor's error shows the last attempt only. The
    // descriptor closes on exec, but the copies dup2 makes of it stay open as the server's output.
    const int log = open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) throw Error("Http2Server: cannot write " + logFile_.string());
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the test is threaded.
        // The server dies with the test, even when the test itself is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0) dup2(nothing, STDIN_FILENO);
        // No socket or file of the test lives on in the server.
        close_range(3, ~0U, 0);
        execv(argv[0], argv.data());
        // Reached only when exec fails. The parent then sees an exited child and TryStart returns
        // false. _exit skips the exit handlers and stream buffers copied from the test process.
        _exit(127);
    }
    close(log);
    if (pid < 0) throw Error("Http2Server: cannot start " + program.string());
    pid_ = pid;

    const std::string listening = "listen 127.0.0.1:" + portText;
    bool exited = false;
    // The wait ends on either outcome, the child's exit or the listening line, and exited tells
    // them apart. The exit is checked first, so a dead server is never taken for a listening one
    // on the strength of its log.
    const bool listens = WaitUntil(
        [&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited = true;
                // The child is reaped now and its id may be reused, so Stop must not signal it.
                pid_ = -1;
                return true;
            }
            return ReadAll(logFile_).find(listening) != std::string::npos;
        },
        kStartDeadline);
    if (listens && !exited) {
        port_ = port;
        return true;
    }
    // After a timeout this kills the child that never listened; after an exit pid_ is already -1
    // and it does nothing.
    Stop();
    return false;
}

void Http2Server::Stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // A signal can interrupt the wait, so it is repeated; otherwise the killed child would stay a
    // zombie.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::filesystem::path Http2Server::WriteFile(std::string_view relativePath, const Bytes& bytes) {
    const auto file = (root_ / relativePath).lexically_normal();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the check brings out errors of buffered writes. A file that could not be
    // opened fails here too.
    if (!out.flush()) throw Error("Http2Server: cannot write " + file.string());
    return file;
}

std::string Http2Server::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

std::size_t Http2Server::Connections() const {
    std::size_t handshakes = 0;
    for (const std::string& line : CompleteLines(Log()))
        if (line == "SSL/TLS handshake completed") ++handshakes;
    return handshakes;
}

std::map<int, std::multiset<std::string>> Http2Server::RequestsByConnection() const {
    // [id=3] [  0.012] recv (stream_id=5) :path: /HotUpdate/a.bytes
    static const std::regex request(R"(^\[id=(\d+)\] \[[^\]]*\] recv \(stream_id=\d+\) :path: (\S+)$)");
    // The sample line above adds "/HotUpdate/a.bytes" under key 3. A multiset keeps repeats, so a
    // path fetched twice on one connection appears twice.
    std::map<int, std::multiset<std::string>> requests;
    std::smatch match;
    for (const std::string& line : CompleteLines(Log()))
        if (std::regex_match(line, match, request)) requests[std::stoi(match[1].str())].insert(match[2].str());
    return requests;
}

std::size_t Http2Server::MostStreamsOpenAtOnce() const {
    // A stream opens with its request's :path and ends with "[id=3] [  0.013] stream_id=5 closed".
    static const std::regex opened(R"(^\[id=(\d+)\] \[[^\]]*\] recv \(stream_id=\d+\) :path: )");
    static const std::regex closed(R"(^\[id=(\d+)\] \[[^\]]*\] stream_id=\d+ closed$)");
    // Streams are counted per connection, not summed: two connections with one open stream each
    // give 1. On one connection, open, open, closed, open counts 1, 2, 1, 2 and gives 2.
    std::map<int, std::size_t> open;
    std::size_t most = 0;
    std::smatch match;
    for (const std::string& line : CompleteLines(Log())) {
        // A search rather than a full match, because the pattern stops before the path itself.
        if (std::regex_search(line, match, opened)) {
            most = std::max(most, ++open[std::stoi(match[1].str())]);
        } else if (std::regex_match(line, match, closed)) {
            auto& count = open[std::stoi(match[1].str())];
            // The count is unsigned, so a close without a counted opening must not take it below
            // zero.
            if (count > 0) --count;
        }
    }
    return most;
}

std::string Http2Server::Log() const { return ReadAll(logFile_); }

}  // namespace bs::test
