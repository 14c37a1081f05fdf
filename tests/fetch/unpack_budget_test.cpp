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

TEST(UnpackBudget, FilesAskedAheadHaveAReserveThatClaimedFilesDoNotUse) {
    auto budget = std::make_shared<UnpackBudget>(10, 6);
    Ticket image1 = budget->Enter(), image2 = budget->Enter(), image3 = budget->Enter();
    Ticket code1 = budget->Enter(), code2 = budget->Enter(), code3 = budget->Enter();
    for (Ticket* image : {&image1, &image2, &image3}) (*image)->Claim();
    ASSERT_TRUE(image1->TryAdmit(10));
    // The limit is full: a claimed file waits, files asked ahead go on the reserve.
    std::vector<int> order;
    EXPECT_FALSE(image2->Admit(4, [&] { order.push_back(2); }));
    EXPECT_TRUE(code1->TryAdmit(4));
    EXPECT_EQ(budget->InUse(), 14u);
    // The reserve is full too: a file asked ahead waits, and a later one may not pass it.
    EXPECT_FALSE(code2->Admit(3, [&] { order.push_back(20); }));
    EXPECT_FALSE(code3->TryAdmit(1));
    // Claimed or not, a file let in on the reserve holds the reserve, not the limit.
    code1->Claim();
    EXPECT_FALSE(image3->TryAdmit(1));
    // Room on the limit again: the claimed file first, then the one asked ahead.
    image1->Release();
    EXPECT_EQ(order, (std::vector<int>{2, 20}));
    EXPECT_EQ(budget->InUse(), 11u);
    code1->Release();
    EXPECT_TRUE(code3->TryAdmit(3));
    EXPECT_EQ(budget->InUse(), 10u);
    for (Ticket* ticket : {&image2, &code2, &code3}) (*ticket)->Release();
    EXPECT_EQ(budget->InUse(), 0u);
    EXPECT_EQ(budget->Waiting(), 0u);
}

TEST(UnpackBudget, AFileQueuedAgainKeepsItsPlaceAndAsksAnew) {
    auto budget = std::make_shared<UnpackBudget>(10);
    Ticket holder = budget->Enter(), first = budget->Enter(), second = budget->Enter();
    ASSERT_TRUE(holder->TryAdmit(8));
    std::vector<int> order;
    EXPECT_FALSE(first->Admit(5, [&] { order.push_back(10); }));
    EXPECT_FALSE(second->Admit(1, [&] { order.push_back(2); }));
    // Asked again with what it now knows it needs: it fits, and goes at once.
    EXPECT_TRUE(first->Admit(2, [&] { order.push_back(11); }));
    EXPECT_EQ(budget->InUse(), 10u);
    EXPECT_EQ(budget->Waiting(), 1u);
    // Asked again without room: still before the later file, with the new callback only.
    EXPECT_FALSE(second->Admit(3, [&] { order.push_back(3); }));
    holder->Release();
    EXPECT_EQ(order, (std::vector<int>{3}));
    EXPECT_EQ(budget->InUse(), 5u);
}

}  // namespace
}  // namespace bs::test
