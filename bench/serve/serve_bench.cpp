// Small files from `bootshell serve` against nginx, 64 kept-alive connections at once (and
// one alone) on loopback, turn about (serve, nginx, serve, ...), each for a bounded time and request
// count. Both log every request (serve to its standard output, redirected to a file;
// nginx to its access log). The counters are each server's median requests a second and
// their ratio; the cores are the machine's, which both servers and the load share.
//
// BOOTSHELL_SERVE_PROGRAM names another bootshell to measure (an older build, say).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/serve/load_generator.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kSmallFile = "/HotUpdate/1.0.1_Small.dll_0123456789abcdef0123456789abcdef.bytes";
constexpr std::size_t kSmallBytes = 4096;
constexpr int kRounds = 3;

std::string NginxProgram() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

int Spawn(const std::vector<std::string>& args, const std::filesystem::path& output) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

void Stop(int pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

bool WaitFor(auto condition, Clock::duration bound = 20s) {
    const auto end = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// `bootshell serve TREE --port 0`: its port, read from the address it prints.
struct ServeProcess {
    int pid = -1;
    int port = 0;
};

ServeProcess StartServe(const std::filesystem::path& tree, const std::filesystem::path& log) {
    const char* other = std::getenv("BOOTSHELL_SERVE_PROGRAM");
    ServeProcess serve;
    serve.pid = Spawn({other ? other : bs::test::BootshellPath(), "serve", tree.string(), "--port", "0"}, log);
    const std::regex address(R"(at http://127\.0\.0\.1:(\d+)/)");
    WaitFor([&] {
        std::smatch match;
        const std::string text = bs::test::ReadText(log);
        if (!std::regex_search(text, match, address)) return false;
        serve.port = std::stoi(match[1]);
        return true;
    });
    return serve;
}

// nginx on a free loopback port with a configuration of its own in `work`: every path it
// writes is there, it logs each request, and it keeps connections for 1,000 requests.
int StartNginx(const std::filesystem::path& tree, const std::filesystem::path& work, int port) {
    const std::string w = work.string();
    std::ofstream(work / "nginx.conf")
        << (geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes auto;\n"
        << "pid " << w << "/nginx.pid;\nerror_log " << w << "/error.log;\n"
        << "events { worker_connections 4096; }\n"
        << "http {\n  access_log " << w << "/access.log;\n  sendfile on;\n  tcp_nopush on;\n"
        << "  keepalive_requests 1000;\n  default_type application/octet-stream;\n"
        << "  client_body_temp_path " << w << "/body;\n  proxy_temp_path " << w << "/proxy;\n"
        << "  fastcgi_temp_path " << w << "/fastcgi;\n  uwsgi_temp_path " << w << "/uwsgi;\n"
        << "  scgi_temp_path " << w << "/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << tree.string() << ";\n  }\n}\n";
    return Spawn({NginxProgram(), "-p", w, "-e", w + "/error.log", "-c", w + "/nginx.conf"}, work / "nginx.out");
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void SmallFilesAgainstNginx(benchmark::State& state) {
    if (NginxProgram().empty()) {
        state.SkipWithError("nginx is not installed (scripts/install-deps.sh bench)");
        return;
    }
    bs::test::TempDir work;
    const auto tree = work.Path() / "tree";
    std::filesystem::create_directories(tree / "HotUpdate");
    std::ofstream(tree / (kSmallFile + 1), std::ios::binary) << std::string(kSmallBytes, 'x');

    const ServeProcess serve = StartServe(tree, work.Path() / "serve.log");
    const int nginxPort = bs::bench::FreePort();
    const int nginx = StartNginx(tree, work.Path(), nginxPort);
    if (serve.port == 0 || !WaitFor([&] { return bs::bench::Accepts(nginxPort); })) {
        Stop(serve.pid);
        Stop(nginx);
        state.SkipWithError("a server did not start");
        return;
    }
    bs::bench::LoadSettings load;
    load.path = kSmallFile;
    load.connections = static_cast<int>(state.range(0));
    load.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 8u));
    load.bodyBytes = kSmallBytes;

    std::vector<double> serveRates, nginxRates;
    std::size_t bad = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            load.port = serve.port;
            const bs::bench::LoadResult s = bs::bench::GenerateLoad(load);
            load.port = nginxPort;
            const bs::bench::LoadResult n = bs::bench::GenerateLoad(load);
            serveRates.push_back(s.RequestsPerSecond());
            nginxRates.push_back(n.RequestsPerSecond());
            bad += s.bad + n.bad;
        }
    }
    Stop(serve.pid);
    Stop(nginx);
    const double serveRate = Median(serveRates), nginxRate = Median(nginxRates);
    state.counters["serve_req_per_s"] = serveRate;
    state.counters["nginx_req_per_s"] = nginxRate;
    state.counters["x_nginx"] = nginxRate > 0 ? serveRate / nginxRate : 0;
    state.counters["bad_answers"] = static_cast<double>(bad);
    state.counters["cores"] = std::thread::hardware_concurrency();
}

// A normal client among many slow ones: each slow client has begun a request and adds a
// byte now and then (and connects again when it is cut off); the normal client asks for
// the small file on a fresh connection, one request after another. The counters are its
// answer times.
void NormalClientAmongSlowClients(benchmark::State& state) {
    const int slowClients = static_cast<int>(state.range(0));
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    setrlimit(RLIMIT_NOFILE, &files);
    bs::test::TempDir work;
    const auto tree = work.Path() / "tree";
    std::filesystem::create_directories(tree / "HotUpdate");
    std::ofstream(tree / (kSmallFile + 1), std::ios::binary) << std::string(kSmallBytes, 'x');
    const ServeProcess serve = StartServe(tree, work.Path() / "serve.log");
    if (serve.port == 0) {
        Stop(serve.pid);
        state.SkipWithError("serve did not start");
        return;
    }
    std::vector<double> millis;
    for (auto _ : state) {
        bs::bench::SlowClients slow(serve.port, slowClients, 500ms);
        millis = bs::bench::AnswerTimes(serve.port, kSmallFile, 200, 60s);
    }
    Stop(serve.pid);
    std::sort(millis.begin(), millis.end());
    auto at = [&](double share) {
        return millis.empty() ? 0 : millis[std::min(millis.size() - 1, static_cast<std::size_t>(share * millis.size()))];
    };
    state.counters["answered"] = static_cast<double>(millis.size());
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = millis.empty() ? 0 : millis.back();
}

BENCHMARK(SmallFilesAgainstNginx)->Arg(64)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(NormalClientAmongSlowClients)->Arg(300)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
