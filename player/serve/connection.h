#pragma once
// One client connection of the plain server, with what it sent that was not yet read.
// It belongs to one owner at a time: a worker answering it, or the loop that watches it
// while it has no whole request (connection_loop.h).
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace bs::serve {

using Clock = std::chrono::steady_clock;

class Connection {
public:
    // Takes the socket; closes it when destroyed.
    explicit Connection(socket_t fd);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    enum class Receipt { Data, Nothing, Closed };
    // One read of what has arrived, without waiting. Closed on the end of the stream,
    // an error, or more unread bytes than a request's head may take.
    Receipt Receive();

    // Whether what has arrived holds a request's whole head (up to its empty line), or
    // more than a head may be, which the HTTP library then refuses.
    bool HasWholeHead() const;
    std::size_t Pending() const { return input_.size() - consumed_; }
    // Takes up to `size` unread bytes; the count taken.
    std::size_t Take(char* out, std::size_t size);
    // After an answer: the idle time starts, and bytes already sent for the next
    // request start its deadline.
    void AnswerSent();

    socket_t Fd() const { return fd_; }
    // When the request now arriving sent its first byte.
    Clock::time_point RequestStart() const { return requestStart_; }
    // When the connection was opened or last answered.
    Clock::time_point IdleSince() const { return idleSince_; }

    // The two ends' addresses, looked up once for the connection's requests.
    const std::string& RemoteIp();
    int RemotePort();
    const std::string& LocalIp();
    int LocalPort();

    // Answers given on this connection.
    std::size_t served = 0;
    // Registered with the loop's epoll set (once is enough: it is re-armed after).
    bool watched = false;

private:
    socket_t fd_;
    std::string input_;
    std::size_t consumed_ = 0;
    Clock::time_point requestStart_{};
    Clock::time_point idleSince_;
    struct Address {
        bool known = false;
        std::string ip;
        int port = 0;
    };
    Address remote_, local_;
    const Address& Remote();
    const Address& Local();
};

}  // namespace bs::serve
