#include "bench/serve/load_generator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace bs::bench {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Returns a connected, blocking socket that the caller must close, or -1. Calls that must not wait
// therefore pass MSG_DONTWAIT themselves.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this, a small write could be held back until earlier data is acknowledged, which
    // would distort the timings.
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

struct Link {
    int fd = -1;
    // Bytes received but not yet counted as an answer; may end in the middle of one.
    std::string input;
};

// The length of the first whole answer in `input` and whether it was good; 0 while it is
// not all in yet.
std::size_t WholeAnswer(const std::string& input, std::size_t bodyBytes, bool& good) {
    const std::size_t headEnd = input.find("\r\n\r\n");
    if (headEnd == std::string::npos) return 0;
    const std::string_view head(input.data(), headEnd);
    std::size_t length = 0;
    // Starting at the first line break skips the status line. The head stops before its blank
    // line, so the last header has no break after it and ends the search.
    for (std::size_t line = head.find("\r\n"); line != std::string_view::npos; line = head.find("\r\n", line + 2)) {
        constexpr std::string_view kName = "content-length:";
        const std::string_view rest = head.substr(line + 2);
        if (rest.size() < kName.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < kName.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(rest[i])) == kName[i];
        if (!same) continue;
        std::size_t at = kName.size();
        while (at < rest.size() && rest[at] == ' ') ++at;
        while (at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at])))
            length = length * 10 + static_cast<std::size_t>(rest[at++] - '0');
        break;
    }
    // With the blank line at 100 and a content length of 4096, the answer is 100 + 4 + 4096 = 4200
    // bytes. Without that header the length stays 0 and the answer ends with its head.
    const std::size_t whole = headEnd + 4 + length;
    if (input.size() < whole) return 0;
    good = head.substr(0, 12) == "HTTP/1.1 200" && length == bodyBytes;
    return whole;
}

void Drive(const LoadSettings& settings, int connections, Clock::time_point end, std::atomic<std::size_t>& started,
           LoadResult& result) {
    const std::string request = "GET " + settings.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    std::vector<std::unique_ptr<Link>> links;
    auto ask = [&](Link& link) {
        // Counting and checking are one atomic step, so the threads together never send more than
        // mostRequests: with a limit of 5, the earlier values 0 to 4 pass.
        if (started.fetch_add(1) >= settings.mostRequests) return false;
        return ::send(link.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    };
    auto open = [&](Link& link) {
        link.fd = Connect(settings.port);
        link.input.clear();
        if (link.fd < 0) return false;
        epoll_event event{};
        event.events = EPOLLIN;
        // epoll hands this pointer back with each event, so a Link must keep its address; that is
        // why links holds unique_ptrs and not the Links themselves.
        event.data.ptr = &link;
        epoll_ctl(epoll, EPOLL_CTL_ADD, link.fd, &event);
        return ask(link);
    };
    std::size_t open_links = 0;
    for (int i = 0; i < connections; ++i) {
        links.push_back(std::make_unique<Link>());
        if (open(*links.back())) ++open_links;
    }
    std::vector<epoll_event> events(static_cast<std::size_t>(connections));
    char buffer[64 * 1024];
    while (open_links > 0 && Clock::now() < end) {
        // The 100 ms limit lets the loop check the end time even when no answer arrives.
        const int count = epoll_wait(epoll, events.data(), connections, 100);
        for (int i = 0; i < count; ++i) {
            Link& link = *static_cast<Link*>(events[static_cast<std::size_t>(i)].data.ptr);
            // One read per event is enough: epoll reports the socket again while bytes remain.
            const ssize_t got = ::recv(link.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // The server closed the link or the read failed. Reopening clears the input, so a
            // half-received answer counts as neither good nor bad.
            if (got <= 0) {
                ::close(link.fd);
                --open_links;
                if (Clock::now() < end && started.load() < settings.mostRequests && open(link)) {
                    ++open_links;
                    ++result.reconnects;
                }
                continue;
            }
            link.input.append(buffer, static_cast<std::size_t>(got));
            bool good = false;
            // Stays true while an answer is incomplete, so the close below is only for a link
            // whose last answer is counted and which sent no new request.
            bool asked = true;
            while (const std::size_t whole = WholeAnswer(link.input, settings.bodyBytes, good)) {
                ++(good ? result.good : result.bad);
                link.input.erase(0, whole);
                asked = Clock::now() < end && ask(link);
            }
            if (!asked && link.input.empty()) {
                ::close(link.fd);
                --open_links;
            }
        }
    }
    for (auto& link : links)
        if (link->fd >= 0) ::close(link->fd);
    ::close(epoll);
}

}  // namespace

LoadResult GenerateLoad(const LoadSettings& settings) {
    // At least one thread, and no more threads than connections: 2 connections with 4 threads
    // asked for give 2.
    const int threads = std::max(1, std::min(settings.threads, settings.connections));
    std::vector<LoadResult> results(static_cast<std::size_t>(threads));
    std::atomic<std::size_t> started{0};
    const auto start = Clock::now();
    const auto end = start + settings.duration;
    std::vector<std::thread> drivers;
    for (int t = 0; t < threads; ++t) {
        // The remainder goes to the first threads: 10 connections over 4 threads are shared as 3,
        // 3, 2 and 2.
        const int share = settings.connections / threads + (t < settings.connections % threads ? 1 : 0);
        drivers.emplace_back(
            [&, share, t] { Drive(settings, share, end, started, results[static_cast<std::size_t>(t)]); });
    }
    for (auto& driver : drivers) driver.join();
    LoadResult total;
    // Measured after the joins, so the rate rests on the time the run really took and not on
    // settings.duration.
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const LoadResult& r : results) {
        total.good += r.good;
        total.bad += r.bad;
        total.reconnects += r.reconnects;
    }
    return total;
}

struct SlowClients::State {
    std::atomic<bool> stop{false};
    std::thread thread;
};

SlowClients::SlowClients(int port, int count, std::chrono::milliseconds interval) : state_(std::make_unique<State>()) {
    // Breaks off inside a header value with no line end, so each added byte only lengthens that
    // value and the request stays incomplete.
    const std::string begun = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::vector<int> fds(static_cast<std::size_t>(count), -1);
    auto open = [&](int& fd) {
        fd = Connect(port);
        if (fd >= 0 && ::send(fd, begun.data(), begun.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            ::close(fd);
            fd = -1;
        }
    };
    for (int& fd : fds) open(fd);
    state_->thread = std::thread([this, fds, open, interval]() mutable {
        while (!state_->stop) {
            std::this_thread::sleep_for(interval);
            for (int& fd : fds) {
                // Anything but one byte sent, a full send buffer included, counts as cut off. A
                // client whose last connect failed is tried again here each round.
                if (fd >= 0 && ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) continue;
                if (fd >= 0) ::close(fd);
                open(fd);
            }
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    });
}

// The thread looks at stop only between rounds, so the join can last a whole interval, say 500 ms,
// plus one pass over the clients.
SlowClients::~SlowClients() {
    state_->stop = true;
    state_->thread.join();
}

std::vector<double> AnswerTimes(int port, const std::string& path, int count, std::chrono::milliseconds bound) {
    // Connection: close has the server end the connection after its answer, which is what ends the
    // recv loop below.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::vector<double> times;
    const auto end = Clock::now() + bound;
    for (int i = 0; i < count && Clock::now() < end; ++i) {
        const auto start = Clock::now();
        const int fd = Connect(port);
        // A failed connect still uses up one of the count tries, so fewer times than count can
        // come back.
        if (fd < 0) continue;
        // Limits each recv, not the whole answer, in whole seconds: a bound of 1500 ms gives 1.
        timeval timeout{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(bound).count()), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string answer;
        char buffer[16 * 1024];
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        if (answer.starts_with("HTTP/1.1 200"))
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return times;
}

bool Accepts(int port) {
    const int fd = Connect(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // bind was given port 0, so the kernel chose one; getsockname writes it into address. Nothing
    // reserves the port once the socket is closed.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace bs::bench
