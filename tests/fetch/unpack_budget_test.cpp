// The bound on the bytes of files between their transfer and their consumer: who gets
// in, in which order, and that a file its consumer waits on is never kept out for good.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fetch/unpack_budget.h"

namespace bs::test {
namespace {

using Ticket = std::unique_ptr<UnpackBudget::Ticket>;

TEST(UnpackBudget, LetsFilesInWhileTheyFitAndTheFirstAlwaysEvenWhenLargerThanTheLimit) {
    auto budget = std::make_shared<UnpackBudget>(10);
    Ticket large = budget->Enter(), second = budget->Enter(), third = budget->Enter(), fourth = budget->Enter();
    // Alone larger than the limit: it still goes, and nothing else while it holds the room.
    EXPECT_TRUE(large->TryAdmit(25));
    EXPECT_FALSE(second->TryAdmit(1));
    large->Release();
    EXPECT_EQ(budget->InUse(), 0u);
    EXPECT_TRUE(third->TryAdmit(4));
    EXPECT_TRUE(fourth->TryAdmit(6));
    EXPECT_EQ(budget->InUse(), 10u);
    // A file's charge follows what it reports holding.
    fourth->Hold(2);
    EXPECT_EQ(budget->InUse(), 6u);
    EXPECT_TRUE(third->Admitted());
    EXPECT_FALSE(second->Admitted());
}

TEST(UnpackBudget, AFileItsConsumerWaitsOnGoesBeforeFilesAskedAheadThatFillTheBudget) {
    auto budget = std::make_shared<UnpackBudget>(10);
    Ticket ahead1 = budget->Enter(), ahead2 = budget->Enter(), wanted = budget->Enter(), next = budget->Enter();
    ASSERT_TRUE(ahead1->TryAdmit(6));
    ASSERT_TRUE(ahead2->TryAdmit(4));
    // Nobody takes the files asked ahead before this one is done: it must not wait for them.
    wanted->Claim();
    int wantedIn = 0;
    EXPECT_TRUE(wanted->Admit(8, [&] { ++wantedIn; }));
    EXPECT_EQ(wantedIn, 0);  // in at once, so the callback never runs
    // The next one the consumer waits on gets in as soon as this one is taken.
    next->Claim();
    int nextIn = 0;
    EXPECT_FALSE(next->Admit(3, [&] { ++nextIn; }));
    wanted->Release();
    EXPECT_EQ(nextIn, 1);
    EXPECT_TRUE(next->Admitted());
    EXPECT_EQ(budget->InUse(), 13u);
}

TEST(UnpackBudget, WaitingFilesGetInInTheirOrderAsRoomIsMade) {
    auto budget = std::make_shared<UnpackBudget>(10);
    Ticket holder = budget->Enter(), first = budget->Enter(), second = budget->Enter(), late = budget->Enter();
    holder->Claim();
    first->Claim();
    second->Claim();
    ASSERT_TRUE(holder->TryAdmit(7));
    std::vector<int> order;
    EXPECT_FALSE(first->Admit(6, [&] { order.push_back(1); }));
    // It would fit, but an earlier file waits.
    EXPECT_FALSE(second->Admit(2, [&] { order.push_back(2); }));
    EXPECT_FALSE(late->TryAdmit(1));
    EXPECT_EQ(budget->Waiting(), 2u);
    holder->Release();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(budget->Waiting(), 0u);
    EXPECT_EQ(budget->InUse(), 8u);
}

TEST(UnpackBudget, AFileStoppedWhileItWaitsLeavesTheQueueAndIsNeverLetIn) {
    auto budget = std::make_shared<UnpackBudget>(10);
    Ticket holder = budget->Enter();
    Ticket stopped = budget->Enter();
    Ticket after = budget->Enter();
    ASSERT_TRUE(holder->TryAdmit(10));
    int stoppedIn = 0, afterIn = 0;
    EXPECT_FALSE(stopped->Admit(5, [&] { ++stoppedIn; }));
    EXPECT_FALSE(after->Admit(5, [&] { ++afterIn; }));
    stopped.reset();  // its routine was stopped
    EXPECT_EQ(budget->Waiting(), 1u);
    holder->Release();
    EXPECT_EQ(stoppedIn, 0);
    EXPECT_EQ(afterIn, 1);
    EXPECT_EQ(budget->InUse(), 5u);
    after->Release();
    after->Release();  // a second release does nothing
    EXPECT_FALSE(after->TryAdmit(1));
    EXPECT_EQ(budget->InUse(), 0u);
}

}  // namespace
}  // namespace bs::test
