// A download worked on while it arrives: the transfer is held while its pieces wait for
// a worker, and a member that outgrows the buffer guessed for it is unpacked again from
// its partial file, with the result of the one-pass work.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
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

}  // namespace
}  // namespace bs::test
