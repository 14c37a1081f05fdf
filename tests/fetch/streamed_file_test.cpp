// A download worked on while it arrives: the transfer is held while its pieces wait for
// a worker, a member that outgrows the buffer guessed for it is unpacked again from its
// partial file, with the result of the one-pass work, and so is a file the budget kept
// out while it arrived. A file kept out that knows its body file catches up from it once
// let in, mid-transfer or after, resumed or not, with the same bytes and checks.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "fetch/streamed_file.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/gzip.h"
#include "tests/support/bytes/random_bytes.h"
#include "tests/support/content_server/temp_dir.h"

namespace bs::test {
namespace {

// Worker jobs kept until the test runs them.
struct HeldJobs {
    std::deque<std::function<void()>> jobs;
    WorkerPoster Poster() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void RunAll() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
};

constexpr std::size_t kPiece = 64 * 1024;

TEST(StreamedFile, HoldsTheTransferWhileItsPiecesWaitAndResumesItWhenAWorkerTakesThem) {
    const Bytes payload = RandomBytes(20 << 20, 4);  // packs to about its own size
    const Bytes packed = GzipMember(payload);
    HeldJobs workers;
    auto file = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "held");
    file->Restart(packed.size());
    int resumed = 0;
    const std::function<void()> resume = [&resumed] { ++resumed; };

    std::size_t at = 0;
    int holds = 0;
    while (at < packed.size()) {
        if (!file->HasRoom(resume)) {
            ++holds;
            // Held only with pieces waiting, far less than the file.
            EXPECT_EQ(resumed, holds - 1);
            EXPECT_LT(at, packed.size());
            workers.RunAll();
            EXPECT_EQ(resumed, holds);
            continue;
        }
        const std::size_t n = std::min(kPiece, packed.size() - at);
        ASSERT_TRUE(file->Consume(ByteView(packed).subspan(at, n)));
        at += n;
    }
    EXPECT_GE(holds, 1);
    workers.RunAll();
    const StreamedFile::Outcome outcome = file->Finish();
    ASSERT_TRUE(outcome.sound);
    EXPECT_EQ(outcome.bytes, payload);
    EXPECT_EQ(outcome.digest, Md5Hex(payload));
}

TEST(StreamedFile, AMemberThatOutgrowsItsBufferIsUnpackedAgainFromItsPartialFile) {
    // Packs to a few hundred kilobytes: the announced length foretells little of it.
    Bytes payload(48 << 20, 'x');
    for (std::size_t i = 0; i < payload.size(); i += 4096) payload[i] = static_cast<std::uint8_t>(i / 4096);
    const Bytes packed = GzipMember(payload);
    TempDir folder;
    const std::string partial = (folder.Path() / "file.bytes.partial").string();
    const std::string stored = (folder.Path() / "file.bytes").string();
    Files::WriteAllBytes(partial, packed);

    HeldJobs workers;
    auto file = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "grown");
    file->Restart(0);
    for (std::size_t at = 0; at < packed.size(); at += kPiece) {
        ASSERT_TRUE(file->Consume(ByteView(packed).subspan(at, std::min(kPiece, packed.size() - at))));
        workers.RunAll();
    }
    UnpackWork work;
    work.storeAt = stored;
    work.unpack = true;
    work.maxUnpackedBytes = std::size_t{1} << 30;
    work.label = "grown";
    UnpackedFile result;
    {
        StreamedBody body(partial, {});
        result = FinishStreamedFile(*file, body, work);
    }
    EXPECT_TRUE(result.refused.empty());
    EXPECT_EQ(result.bytes, payload);
    EXPECT_EQ(result.digest, Md5Hex(payload));
    // Stored as received, the partial file moved into place.
    EXPECT_EQ(Files::ReadAllBytes(stored), packed);
    EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST(StreamedFile, AnOutgrownMemberThatIsDamagedFailsAsTheOnePassWorkDoes) {
    Bytes payload(40 << 20, 'y');
    Bytes packed = GzipMember(payload);
    packed[packed.size() - 6] ^= 0xff;  // the trailer's length
    std::string expected;
    try {
        GunzipMember(packed);
    } catch (const std::exception& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    TempDir folder;
    const std::string partial = (folder.Path() / "bad.bytes.partial").string();
    Files::WriteAllBytes(partial, packed);
    HeldJobs workers;
    auto file = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "bad");
    file->Restart(0);
    for (std::size_t at = 0; at < packed.size(); at += kPiece)
        ASSERT_TRUE(file->Consume(ByteView(packed).subspan(at, std::min(kPiece, packed.size() - at))));
    workers.RunAll();
    UnpackWork work;
    work.unpack = true;
    work.maxUnpackedBytes = std::size_t{1} << 30;
    StreamedBody body(partial, {});
    try {
        FinishStreamedFile(*file, body, work);
        FAIL() << "a damaged member was accepted";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

// Feeds the whole member in pieces, as the transport does.
void FeedWhole(StreamedFile& file, const Bytes& packed) {
    file.Restart(packed.size());
    for (std::size_t at = 0; at < packed.size(); at += kPiece)
        ASSERT_TRUE(file.Consume(ByteView(packed).subspan(at, std::min(kPiece, packed.size() - at))));
}

TEST(StreamedFile, AFileTheBudgetHasNoRoomForHoldsNothingAndIsUnpackedFromItsPartialFileWhenLetIn) {
    auto budget = std::make_shared<UnpackBudget>(std::size_t{4} << 20);
    HeldJobs workers;
    const Bytes firstPayload = RandomBytes(3 << 20, 7), laterPayload = RandomBytes(2 << 20, 8);
    const Bytes firstPacked = GzipMember(firstPayload), laterPacked = GzipMember(laterPayload);
    auto first = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "first", budget);
    auto later = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "later", budget);
    FeedWhole(*first, firstPacked);
    // The first file holds more than the whole budget; the later one may not stream,
    // and so never holds its transfer either: its bytes wait on disk.
    FeedWhole(*later, laterPacked);
    EXPECT_FALSE(first->Deferred());
    EXPECT_TRUE(later->Deferred());
    EXPECT_TRUE(later->HasRoom([] {}));
    TempDir folder;
    const std::string partial = (folder.Path() / "later.bytes.partial").string();
    const std::string stored = (folder.Path() / "later.bytes").string();
    Files::WriteAllBytes(partial, laterPacked);

    // Both are waited on, the first one first.
    first->Claim();
    later->Claim();
    const std::shared_ptr<const WaitCondition> admitted = later->AdmitFinish();
    EXPECT_FALSE(admitted->IsDone());
    workers.RunAll();
    const StreamedFile::Outcome firstOutcome = first->Finish();
    ASSERT_TRUE(firstOutcome.sound);
    EXPECT_EQ(firstOutcome.bytes, firstPayload);
    EXPECT_FALSE(admitted->IsDone());
    // Its consumer took the first file: the later one gets in, and the engine is woken.
    first->ReleaseBudget();
    EXPECT_TRUE(admitted->IsDone());
    EXPECT_FALSE(workers.jobs.empty());

    UnpackWork work;
    work.storeAt = stored;
    work.unpack = true;
    work.maxUnpackedBytes = std::size_t{1} << 30;
    StreamedBody body(partial, {});
    const UnpackedFile result = FinishStreamedFile(*later, body, work);
    EXPECT_EQ(result.bytes, laterPayload);
    EXPECT_EQ(result.digest, Md5Hex(laterPayload));
    EXPECT_EQ(Files::ReadAllBytes(stored), laterPacked);
    later->ReleaseBudget();
    EXPECT_EQ(budget->InUse(), 0u);
}

TEST(StreamedFile, AFileDroppedWhileItWaitsForTheBudgetLetsTheNextOneIn) {
    auto budget = std::make_shared<UnpackBudget>(std::size_t{1} << 20);
    HeldJobs workers;
    const Bytes packed = GzipMember(RandomBytes(2 << 20, 9));
    auto holder = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "holder", budget);
    auto dropped = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "dropped", budget);
    auto next = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "next", budget);
    for (auto* file : {holder.get(), dropped.get(), next.get()}) FeedWhole(*file, packed);
    ASSERT_TRUE(dropped->Deferred());
    dropped->Claim();
    next->Claim();
    const std::shared_ptr<const WaitCondition> droppedIn = dropped->AdmitFinish();
    const std::shared_ptr<const WaitCondition> nextIn = next->AdmitFinish();
    // The first one claimed is first in line, ahead of the holder asked ahead.
    EXPECT_TRUE(droppedIn->IsDone());
    EXPECT_FALSE(nextIn->IsDone());
    dropped.reset();  // its routine was stopped before it was finished
    EXPECT_TRUE(nextIn->IsDone());
    next.reset();
    holder.reset();
    workers.RunAll();
    EXPECT_EQ(budget->InUse(), 0u);
    EXPECT_EQ(budget->Waiting(), 0u);
}

// The transport's side of a transfer into a body file: each piece is handed to the file
// first and written after, as the transport does.
struct BodyFileTransfer {
    StreamedFile& file;
    std::string path;
    const Bytes& packed;
    std::size_t at = 0;

    // From the first byte, or continuing a partial file that holds the first `kept`.
    void Begin(std::size_t kept = 0) {
        if (kept == 0) Files::WriteAllBytes(path, {});
        file.Restart(packed.size());
        file.KeepsBodyIn(path);
        // A continuation hands over the bytes already on disk first.
        for (; at < kept; at += std::min(kPiece, kept - at))
            ASSERT_TRUE(file.Consume(ByteView(packed).subspan(at, std::min(kPiece, kept - at))));
    }
    void Feed(std::size_t upTo) {
        while (at < upTo) {
            const ByteView piece = ByteView(packed).subspan(at, std::min(kPiece, upTo - at));
            ASSERT_TRUE(file.Consume(piece));
            Bytes onDisk = Files::ReadAllBytes(path);
            onDisk.insert(onDisk.end(), piece.begin(), piece.end());
            Files::WriteAllBytes(path, onDisk);
            at += piece.size();
        }
    }
    void End() {
        Feed(packed.size());
        file.BodyComplete();
    }
};

enum class RoomComes { WhileItArrives, OnceItArrived, WhileAResumedOneArrives };
struct CatchUpCase {
    const char* label;
    RoomComes room;
    bool hashForIndex;
};
void PrintTo(const CatchUpCase& c, std::ostream* os) { *os << c.label; }

class StreamedFileCatchUpTest : public ::testing::TestWithParam<CatchUpCase> {};

TEST_P(StreamedFileCatchUpTest, AFileKeptOutCatchesUpFromItsBodyFileOnceLetIn) {
    const CatchUpCase& c = GetParam();
    auto budget = std::make_shared<UnpackBudget>(std::size_t{4} << 20);
    HeldJobs workers;
    const Bytes holderPacked = GzipMember(RandomBytes(3 << 20, 21));
    const Bytes payload = RandomBytes(2 << 20, 22);
    const Bytes packed = GzipMember(payload);
    auto holder = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "holder", budget);
    auto later = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, c.hashForIndex, workers.Poster(), "later",
                                                budget);
    FeedWhole(*holder, holderPacked);
    TempDir folder;
    BodyFileTransfer transfer{*later, (folder.Path() / "later.bytes.partial").string(), packed};
    if (c.room == RoomComes::WhileAResumedOneArrives) {
        // An interrupted download left its first third.
        const std::size_t kept = packed.size() / 3;
        Files::WriteAllBytes(transfer.path, Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(kept)));
        transfer.Begin(kept);
    } else {
        transfer.Begin();
    }
    transfer.Feed(packed.size() / 2);
    // No room: nothing of it is held, and its transfer is never held either.
    EXPECT_TRUE(later->Deferred());
    EXPECT_TRUE(later->HasRoom([] {}));
    if (c.room == RoomComes::OnceItArrived) transfer.End();

    // The holder is worked on and taken by its consumer: room for the later file.
    workers.RunAll();
    ASSERT_TRUE(holder->Finish().sound);
    holder->ReleaseBudget();
    if (c.room != RoomComes::OnceItArrived) transfer.End();
    // It caught up before anyone asked for it.
    EXPECT_FALSE(later->Deferred());
    EXPECT_FALSE(workers.jobs.empty());
    workers.RunAll();
    EXPECT_TRUE(later->AdmitFinish()->IsDone());

    const StreamedFile::Outcome outcome = later->Finish();
    ASSERT_TRUE(outcome.sound);
    EXPECT_FALSE(outcome.overgrown);
    EXPECT_EQ(outcome.bytes, payload);
    EXPECT_EQ(outcome.digest, Md5Hex(payload));
    EXPECT_EQ(outcome.packedSize, packed.size());
    EXPECT_EQ(outcome.packedSha256, c.hashForIndex ? Sha256Hex(packed) : std::string());
    later->ReleaseBudget();
    EXPECT_EQ(budget->InUse(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, StreamedFileCatchUpTest,
    ::testing::Values(CatchUpCase{"WhileItArrives", RoomComes::WhileItArrives, false},
                      CatchUpCase{"OnceItArrived", RoomComes::OnceItArrived, false},
                      CatchUpCase{"WhileAResumedOneArrives", RoomComes::WhileAResumedOneArrives, false},
                      CatchUpCase{"HashedForAReleaseIndex", RoomComes::WhileItArrives, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(StreamedFile, AFileStoppedMidTransferWhileItWaitsToCatchUpLeavesTheQueueToTheNext) {
    auto budget = std::make_shared<UnpackBudget>(std::size_t{1} << 20);
    HeldJobs workers;
    const Bytes packed = GzipMember(RandomBytes(2 << 20, 26));
    auto holder = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "holder", budget);
    auto stopped = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "stopped", budget);
    auto next = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "next", budget);
    FeedWhole(*holder, packed);
    TempDir folder;
    BodyFileTransfer stoppedTransfer{*stopped, (folder.Path() / "stopped.partial").string(), packed};
    BodyFileTransfer nextTransfer{*next, (folder.Path() / "next.partial").string(), packed};
    stoppedTransfer.Begin();
    stoppedTransfer.Feed(packed.size() / 2);
    nextTransfer.Begin();
    nextTransfer.Feed(packed.size() / 2);
    ASSERT_TRUE(stopped->Deferred());
    ASSERT_TRUE(next->Deferred());
    EXPECT_EQ(budget->Waiting(), 2u);
    // Its routine is stopped and its transfer cancelled halfway: it leaves the queue.
    stopped.reset();
    EXPECT_EQ(budget->Waiting(), 1u);
    holder.reset();
    workers.RunAll();
    // The next one got the room, and catches up at its next piece.
    nextTransfer.End();
    EXPECT_FALSE(next->Deferred());
    workers.RunAll();
    EXPECT_TRUE(next->Finish().sound);
    next.reset();
    EXPECT_EQ(budget->InUse(), 0u);
    EXPECT_EQ(budget->Waiting(), 0u);
}

TEST(StreamedFile, ABodyFileThatCannotBeReadBackLeavesTheWholeWorkToTheEnd) {
    auto budget = std::make_shared<UnpackBudget>(std::size_t{4} << 20);
    HeldJobs workers;
    const Bytes payload = RandomBytes(2 << 20, 23);
    const Bytes packed = GzipMember(payload);
    auto holder = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "holder", budget);
    auto later = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "later", budget);
    FeedWhole(*holder, GzipMember(RandomBytes(3 << 20, 24)));
    TempDir folder;
    BodyFileTransfer transfer{*later, (folder.Path() / "later.bytes.partial").string(), packed};
    transfer.Begin();
    transfer.End();
    ASSERT_TRUE(later->Deferred());
    // Gone when the catch-up reads it (a disk that lost it), back whole by the end.
    Files::Delete(transfer.path);
    workers.RunAll();
    ASSERT_TRUE(holder->Finish().sound);
    holder->ReleaseBudget();
    workers.RunAll();
    Files::WriteAllBytes(transfer.path, packed);

    UnpackWork work;
    work.storeAt = (folder.Path() / "later.bytes").string();
    work.unpack = true;
    work.maxUnpackedBytes = std::size_t{1} << 30;
    StreamedBody body(transfer.path, {});
    const UnpackedFile result = FinishStreamedFile(*later, body, work);
    EXPECT_EQ(result.bytes, payload);
    EXPECT_EQ(result.digest, Md5Hex(payload));
    EXPECT_EQ(Files::ReadAllBytes(work.storeAt), packed);
}

TEST(StreamedFile, TheWholeBodyIsHandedOverOnceWhenItCameWholeAndNothingOtherwise) {
    HeldJobs workers;
    const Bytes payload = RandomBytes(1 << 20, 25);
    const Bytes packed = GzipMember(payload);
    TempDir folder;
    std::vector<std::optional<Bytes>> given;
    const auto hook = [&given](std::optional<ByteView> bytes) {
        given.push_back(bytes ? std::optional<Bytes>(Bytes(bytes->begin(), bytes->end())) : std::nullopt);
    };

    auto whole = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "whole");
    whole->WhenWhole(hook);
    BodyFileTransfer transfer{*whole, (folder.Path() / "whole.partial").string(), packed};
    transfer.Begin();
    transfer.Feed(packed.size() / 2);
    workers.RunAll();
    EXPECT_TRUE(given.empty());
    transfer.End();
    workers.RunAll();
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0], payload);
    // Its consumer then finishes it as always; the hook is not called again.
    EXPECT_EQ(whole->Finish().bytes, payload);
    whole.reset();
    EXPECT_EQ(given.size(), 1u);

    // Finished before it came whole ahead of its consumer, or dropped: told nothing.
    given.clear();
    auto finished = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "finished");
    finished->WhenWhole(hook);
    FeedWhole(*finished, packed);
    EXPECT_EQ(finished->Finish().bytes, payload);
    auto dropped = std::make_shared<StreamedFile>(true, std::size_t{1} << 30, false, workers.Poster(), "dropped");
    dropped->WhenWhole(hook);
    dropped.reset();
    workers.RunAll();
    EXPECT_EQ(given, (std::vector<std::optional<Bytes>>{std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace bs::test
