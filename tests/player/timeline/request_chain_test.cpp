// The longest chain counts the requests to a content server that could not overlap: one
// follows another only once the main thread had been handed the one before it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "player/timeline/request_chain.h"

namespace bs::player {
namespace {

using Clock = std::chrono::steady_clock;

// One request as the table gives it: the times are milliseconds from a common zero, so a case can
// be read as a small timeline.
struct Span {
    std::string url;
    int start;
    int handedOver;  // -1: never handed to the main thread
    RequestResult result = RequestResult::Success;
};

// All spans are measured from one reading of the clock, so their offsets compare exactly however
// long the loop takes.
std::vector<std::shared_ptr<const RequestState>> Requests(const std::vector<Span>& spans) {
    const Clock::time_point t0 = Clock::now();
    std::vector<std::shared_ptr<const RequestState>> out;
    for (const Span& s : spans) {
        auto r = std::make_shared<RequestState>();
        r->url = s.url;
        r->result = s.result;
        r->startedAt = t0 + std::chrono::milliseconds(s.start);
        // Each request finishes 1 ms after its start, whatever its handover: a chain built on
        // finishing times would give 2 for a (0, 50) and b (20, 60), where 1 is expected.
        r->finishedAt = r->startedAt + std::chrono::milliseconds(1);
        if (s.handedOver >= 0) r->handedOverAt = t0 + std::chrono::milliseconds(s.handedOver);
        out.push_back(std::move(r));
    }
    return out;
}

TEST(RequestChainTest, CountsOnlyRequestsThatStartedAfterTheOneBeforeWasHandedOver) {
    const std::string cdn = "http://cdn.test/";
    struct Case {
        const char* what;
        std::vector<Span> spans;
        std::size_t longest;
    };
    // A start at the very moment of a handover counts as after it: a (0 to 10), b (10 to 20) and c
    // (20 to 30) make 3. In the overlapping case x, y and z start at 11, 12 and 13, before the
    // earliest of their handovers at 30, so they add one step to config's.
    const std::vector<Case> cases = {
        {"nothing", {}, 0},
        {"three one after another, listed out of order",
         {{cdn + "c", 20, 30}, {cdn + "a", 0, 10}, {cdn + "b", 10, 20}},
         3},
        {"overlapping requests are one step",
         {{cdn + "config", 0, 10}, {cdn + "x", 11, 40}, {cdn + "y", 12, 30}, {cdn + "z", 13, 35}},
         2},
        {"finished on the transport's thread but not yet handed over: no step",
         {{cdn + "a", 0, 50}, {cdn + "b", 20, 60}},
         1},
        {"reads of the package and data folders are no round trip",
         {{"file:///data/a", 0, 10}, {cdn + "b", 10, 20}, {"/package/c", 20, 30}, {"https://cdn.test/d", 30, 40}},
         2},
        {"a request still in flight or never handed over does not count",
         {{cdn + "a", 0, 10}, {cdn + "b", 10, -1}, {cdn + "c", 10, 20, RequestResult::InProgress}},
         1},
        {"a failed request is a round trip too",
         {{cdn + "a", 0, 10, RequestResult::ProtocolError}, {cdn + "b", 10, 20}},
         2},
    };
    for (const Case& c : cases) EXPECT_EQ(LongestRequestChain(Requests(c.spans)), c.longest) << c.what;
}

// A default time_point is the clock's epoch, so plain subtraction would give a meaningless
// distance instead of 0. The second check keeps the fraction: 2500 microseconds are 2.5.
TEST(RequestChainTest, MillisecondsSinceTheRunBeganAreZeroForAMomentNeverSet) {
    const Clock::time_point began = Clock::now();
    EXPECT_EQ(MillisecondsSince(began, Clock::time_point{}), 0);
    EXPECT_DOUBLE_EQ(MillisecondsSince(began, began + std::chrono::microseconds(2500)), 2.5);
}

}  // namespace
}  // namespace bs::player
