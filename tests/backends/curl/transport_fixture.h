#pragma once
// A curl transport against a loopback content server, advanced by hand: each turn is
// one "frame".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backends/curl/curl_transport.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {

class TransportTest : public ::testing::Test {
protected:
    std::shared_ptr<RequestState> Start(std::string url) {
        auto state = std::make_shared<RequestState>();
        state->url = std::move(url);
        transport.Start(state);
        return state;
    }

    // Advances until nothing is in flight; false when something still is at the deadline.
    bool AdvanceUntilIdle() {
        return StepUntil([this] { return !transport.Busy(); }, [this] { Turn(); });
    }

    std::shared_ptr<RequestState> Fetch(std::string url) {
        auto state = Start(std::move(url));
        EXPECT_TRUE(AdvanceUntilIdle()) << state->url;
        return state;
    }

    void Turn() {
        ++frame;
        transport.Advance();
    }

    std::int64_t frame = 0;
    ContentServer server;
    CurlTransport transport{[this] { return frame; }};
};

}  // namespace bs::test
