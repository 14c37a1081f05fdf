#pragma once
// A curl transport against a loopback content server, advanced by hand: each turn is
// one "frame" (Advance, then a short pause so the server threads get to run).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "backends/curl/curl_transport.h"
#include "tests/support/content_server/content_server.h"

namespace bs::test {

class TransportTest : public ::testing::Test {
protected:
    std::shared_ptr<RequestState> Start(std::string url) {
        auto state = std::make_shared<RequestState>();
        state->url = std::move(url);
        transport.Start(state);
        return state;
    }

    // Advances until nothing is in flight; false when that takes more than maxTurns.
    bool AdvanceUntilIdle(int maxTurns = 20000) {
        for (int i = 0; i < maxTurns && transport.Busy(); ++i) Turn();
        return !transport.Busy();
    }

    std::shared_ptr<RequestState> Fetch(std::string url) {
        auto state = Start(std::move(url));
        EXPECT_TRUE(AdvanceUntilIdle()) << state->url;
        return state;
    }

    void Turn() {
        ++frame;
        transport.Advance();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::int64_t frame = 0;
    ContentServer server;
    CurlTransport transport{[this] { return frame; }};
};

}  // namespace bs::test
