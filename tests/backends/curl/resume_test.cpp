// Downloads that continue what an interrupted one left on disk.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/backends/curl/transport_fixture.h"
#include "tests/support/bytes/random_bytes.h"

namespace bs::test {
namespace {

// Downloads that share one partial file and its sidecar. A test usually interrupts a first
// download, changes the server or the files on disk, then fetches again and reads from resumedAt
// whether the partial was used.
class ResumeTest : public TransportTest {
protected:
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteText(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // The 10 is the length of "validator " with its space. For "validator abc" at offset 20 the
    // value starts at 30 and ends before the newline at 33. The line has to be present.
    static std::string ReadValidator(const std::string& sidecar) {
        const std::string text = ReadText(sidecar);
        const auto at = text.find("validator ") + 10;
        return text.substr(at, text.find('\n', at) - at);
    }
    std::shared_ptr<RequestState> FetchInto(const std::string& path) {
        auto state = std::make_shared<RequestState>();
        state->url = server.BaseUrl() + path;
        // The partial file is the same whatever path is fetched, which lets a test meet a partial
        // that belongs to another address. It must be set before Start.
        state->resumeFile = partial.string();
        transport.Start(state);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(AdvanceUntilIdle()) << state->url;
        return state;
    }

    // The first download breaks off at half and leaves its half on disk.
    void InterruptFirstDownload() {
        server.ResetMidBody("/HotUpdate/big.bytes");
        auto first = FetchInto("HotUpdate/big.bytes");
        ASSERT_NE(first->result, RequestResult::Success);
        ASSERT_TRUE(std::filesystem::exists(partial));
        ASSERT_TRUE(std::filesystem::exists(ResumeSidecar(partial.string())));
        // Measured and not computed, as the bytes that reached the disk are what the next request
        // must continue from.
        halfOnDisk = std::filesystem::file_size(partial);
        ASSERT_GT(halfOnDisk, 0u);
        // Clears every fault on the server, so a test sets the faults for its second fetch after
        // this helper has run.
        server.ClearFaults();
    }

    const Bytes payload = RandomBytes(4 * 1024 * 1024 + 3, 11);
    TempDir dataFolder;
    // Built from dataFolder, so it has to stay declared after it.
    std::filesystem::path partial = dataFolder.Path() / "1.1_A.dll_x.bytes.part";
    std::uintmax_t halfOnDisk = 0;
};

TEST_F(ResumeTest, AResetTransferIsContinuedWithRangeAndTheBodyIsTheWholeFile) {
    server.WriteFile("HotUpdate/big.bytes", payload);
    InterruptFirstDownload();

    auto second = FetchInto("HotUpdate/big.bytes");
    ASSERT_EQ(second->result, RequestResult::Success) << second->error;
    EXPECT_EQ(second->body, payload);
    // The body is whole although only the rest was sent: the first resumedAt bytes come from disk,
    // and totalBytes counts the whole file.
    EXPECT_EQ(second->resumedAt, halfOnDisk);
    EXPECT_EQ(second->totalBytes, payload.size());
    // The range is open-ended and starts at the first byte not on disk: with 2000000 bytes kept,
    // offsets 0 to 1999999, it reads "bytes=2000000-".
    EXPECT_EQ(server.RangeLog().back(), "bytes=" + std::to_string(halfOnDisk) + "-");
    // Done: nothing is left beside the copy.
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(std::filesystem::exists(ResumeSidecar(partial.string())));
}

// Whatever the server does with the range, the body is the file it holds now.
TEST_F(ResumeTest, AServerThatCannotContinueTheFileSendsItWholeAndThatIsTheBody) {
    struct Case {
        const char* name;
        bool ignoreRange;
        bool changeFile;
    };
    for (const Case& c : {Case{"ignores the range", true, false}, Case{"file changed, ETag differs", false, true}}) {
        SCOPED_TRACE(c.name);
        // Written again on each pass, because a pass may have replaced the content.
        server.WriteFile("HotUpdate/big.bytes", payload);
        InterruptFirstDownload();
        // Another seed and 100 more bytes: the old half joined to the new rest would match neither
        // content nor length.
        const Bytes now = c.changeFile ? RandomBytes(payload.size() + 100, 99) : payload;
        // Changed only after the interruption, so the partial on disk belongs to the earlier
        // content.
        if (c.changeFile) server.WriteFile("HotUpdate/big.bytes", now);
        if (c.ignoreRange) server.IgnoreRange("/HotUpdate/big.bytes");

        auto second = FetchInto("HotUpdate/big.bytes");
        ASSERT_EQ(second->result, RequestResult::Success) << second->error;
        // 200 and not 206 means the whole file was sent, so the kept half must be dropped instead
        // of being put in front of it.
        EXPECT_EQ(second->responseCode, 200);
        EXPECT_EQ(second->resumedAt, 0u);
        EXPECT_EQ(second->body, now);
        EXPECT_FALSE(std::filesystem::exists(partial));
        server.ClearFaults();
    }
}

// A sidecar is read with the checks it was written with: anything on the device may
// have changed it, and its validator becomes a request header.
TEST_F(ResumeTest, APartialOfAnotherAddressOrWithoutASoundSidecarIsNeverContinued) {
    server.WriteFile("HotUpdate/big.bytes", payload);
    // Both files hold the same bytes, so a partial continued for the wrong address would still
    // give the right body. Only resumedAt and the range log can show it.
    server.WriteFile("HotUpdate/other.bytes", payload);
    const std::string sidecar = ResumeSidecar(partial.string());
    // Replaces the validator line up to its newline and leaves the other lines as the transport
    // wrote them, so each case fails on that one value.
    auto rewriteValidator = [&](const std::string& validator) {
        std::string text = ReadText(sidecar);
        const auto at = text.find("validator ");
        const auto end = text.find('\n', at);
        text.replace(at, end - at, "validator " + validator);
        WriteText(sidecar, text);
    };
    for (const std::string damage : {"other address", "no sidecar", "validator with CR", "validator with a control",
                                     "sidecar too large", "length no number"}) {
        SCOPED_TRACE(damage);
        // The success of the pass before removed the partial and its sidecar, so each kind of
        // damage starts from a fresh pair.
        InterruptFirstDownload();
        std::string path = "HotUpdate/big.bytes";
        if (damage == "other address") path = "HotUpdate/other.bytes";
        else if (damage == "no sidecar") std::filesystem::remove(sidecar);
        else if (damage == "validator with CR") rewriteValidator(ReadValidator(sidecar) + "\rX-Injected: yes");
        else if (damage == "validator with a control") rewriteValidator(ReadValidator(sidecar) + "\x01");
        else if (damage == "sidecar too large") WriteText(sidecar, ReadText(sidecar) + std::string(50 * 1024, '#') + "\n");
        else {
            std::string text = ReadText(sidecar);
            // Everything from the length on is replaced. "12x" begins with digits, so a parser
            // that stops at the first other character would accept it as 12; the whole field must
            // be a number.
            text.replace(text.find("length "), std::string::npos, "length 12x\n");
            WriteText(sidecar, text);
        }

        auto second = FetchInto(path);
        ASSERT_EQ(second->result, RequestResult::Success) << second->error;
        EXPECT_EQ(second->resumedAt, 0u);
        EXPECT_EQ(second->body, payload);
        // An empty entry is a request without a range: the partial was turned down before anything
        // was sent, not after the server's answer.
        EXPECT_EQ(server.RangeLog().back(), "");
    }
}

// A 206 whose Content-Range states another total than the file's is not the rest of
// the same file: the file is fetched again whole.
TEST_F(ResumeTest, AContinuationWithAWrongTotalIsRefusedAndTheFileFetchedWhole) {
    server.WriteFile("HotUpdate/big.bytes", payload);
    // One total is smaller than what is already on disk, the other a single byte too large, so a
    // check for plausible size alone would miss the second.
    for (std::uint64_t total : {std::uint64_t{100}, std::uint64_t{payload.size() + 1}}) {
        SCOPED_TRACE(total);
        InterruptFirstDownload();
        // Has to follow InterruptFirstDownload, which clears the faults when it ends.
        server.MisstateRangeTotal("/HotUpdate/big.bytes", total);
        auto second = FetchInto("HotUpdate/big.bytes");
        server.ClearFaults();
        // The refused continuation and the fetch of the whole file happen within one request, so
        // the caller sees a single success.
        ASSERT_EQ(second->result, RequestResult::Success) << second->error;
        EXPECT_EQ(second->resumedAt, 0u);
        EXPECT_EQ(second->body, payload);
    }
}

TEST_F(ResumeTest, AFailedContinuationKeepsWhatItAddedForTheNextOne) {
    server.WriteFile("HotUpdate/big.bytes", payload);
    InterruptFirstDownload();
    // The continuation breaks off too, at half of what was left.
    server.ResetMidBody("/HotUpdate/big.bytes");
    auto second = FetchInto("HotUpdate/big.bytes");
    ASSERT_NE(second->result, RequestResult::Success);
    const auto afterSecond = std::filesystem::file_size(partial);
    // The file must have grown. If the first attempt kept 2 MB of 4, the second adds about 1 and
    // the third starts near 3; a restart cut at half would leave no more than the first did.
    EXPECT_GT(afterSecond, halfOnDisk);
    server.ClearFaults();

    auto third = FetchInto("HotUpdate/big.bytes");
    ASSERT_EQ(third->result, RequestResult::Success) << third->error;
    EXPECT_EQ(third->resumedAt, afterSecond);
    EXPECT_EQ(third->body, payload);
}

// A request made ahead asks for its partial file to go when it is cancelled. That holds
// when its transfer broke off before the cancel reached it, whether a later frame hands
// the transfer over or the transport ends first.
TEST_F(ResumeTest, ACancelledRequestThatAskedSoLeavesNoPartialEvenIfItsTransferHadEnded) {
    server.WriteFile("HotUpdate/big.bytes", payload);
    server.ResetMidBody("/HotUpdate/big.bytes");
    for (const bool anotherFrame : {true, false}) {
        SCOPED_TRACE(anotherFrame ? "handed over by a frame" : "the transport ends first");
        // Declared outside the transport's scope because the callback refers to it until the
        // transport is gone. It is atomic as it may be set from another thread than the one
        // waiting.
        std::atomic<bool> ended{false};
        {
            CurlTransport local{[] { return std::int64_t{0}; }};
            local.OnFinished([&ended] { ended = true; });
            auto state = std::make_shared<RequestState>();
            state->url = server.BaseUrl() + "HotUpdate/big.bytes";
            state->resumeFile = partial.string();
            state->discardPartialWhenCancelled = true;
            local.Start(state);
            // Waits without calling Advance, so the transfer is over but its request has not been
            // handed back. That is the moment the cancel must meet.
            ASSERT_TRUE(WaitUntil([&ended] { return ended.load(); }));
            // What a broken-off transfer keeps for a continuation.
            ASSERT_TRUE(std::filesystem::exists(ResumeSidecar(partial.string())));
            local.Cancel(*state);
            // Without this frame the closing brace is the last chance to remove the files, which
            // is why they are looked for after the scope.
            if (anotherFrame) local.Advance();
        }
        EXPECT_FALSE(std::filesystem::exists(partial));
        EXPECT_FALSE(std::filesystem::exists(ResumeSidecar(partial.string())));
    }
}

TEST_F(ResumeTest, AnErrorAnswerLeavesThePartialAlone) {
    server.WriteFile("HotUpdate/big.bytes", payload);
    InterruptFirstDownload();
    // The count of 1 leaves the third fetch free of the fault.
    server.FailWith("/HotUpdate/big.bytes", 503, 1);
    auto second = FetchInto("HotUpdate/big.bytes");
    EXPECT_EQ(second->result, RequestResult::ProtocolError);
    // The error answer has a body of its own, which must not be appended to the partial; the
    // unchanged size lets the third fetch continue from the same byte.
    EXPECT_EQ(std::filesystem::file_size(partial), halfOnDisk);

    auto third = FetchInto("HotUpdate/big.bytes");
    ASSERT_EQ(third->result, RequestResult::Success) << third->error;
    EXPECT_EQ(third->resumedAt, halfOnDisk);
    EXPECT_EQ(third->body, payload);
}

// A name listed twice is fetched twice at once into the same partial file: only one of
// the two may write it, whichever of the transport's threads each is given to.
TEST_F(ResumeTest, TwoTransfersOfOneFileAtOnceBothBringTheWholeBodyAndLeaveNoPartial) {
    std::vector<std::shared_ptr<RequestState>> states;
    std::vector<Bytes> bodies;
    for (int file = 0; file < 6; ++file) {
        const std::string path = "HotUpdate/twice" + std::to_string(file) + ".bytes";
        // Length and seed both differ from file to file, so a body delivered to the wrong request
        // would show.
        bodies.push_back(RandomBytes(1024 * 1024 + static_cast<std::size_t>(file), static_cast<unsigned>(30 + file)));
        server.WriteFile(path, bodies.back());
        for (int copy = 0; copy < 2; ++copy) {
            auto state = std::make_shared<RequestState>();
            state->url = server.BaseUrl() + path;
            // Both copies of a file name the same partial, while different files never share one.
            state->resumeFile = (dataFolder.Path() / ("twice" + std::to_string(file) + ".part")).string();
            states.push_back(state);
        }
    }
    // Started only once all are prepared, so the two copies of a file run close together.
    for (const auto& state : states) transport.Start(state);
    ASSERT_TRUE(AdvanceUntilIdle());
    for (std::size_t i = 0; i < states.size(); ++i) {
        ASSERT_EQ(states[i]->result, RequestResult::Success) << states[i]->url << ": " << states[i]->error;
        // Requests were added in pairs, so request 7 belongs to file 3.
        EXPECT_TRUE(states[i]->body == bodies[i / 2]) << states[i]->url << " came back altered";
        EXPECT_FALSE(std::filesystem::exists(states[i]->resumeFile)) << states[i]->resumeFile;
    }
}

}  // namespace
}  // namespace bs::test
