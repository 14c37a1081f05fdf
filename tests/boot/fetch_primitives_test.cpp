// The loader's byte fetches against a loopback server and temporary package and data
// folders: what is stored, what is unpacked, what is logged and which callback runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/gzip.h"
#include "tests/support/gzip/gzip_writer.h"
#include "tests/support/boot/byte_outcome.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

// Text of a few kilobytes, packed well enough that packed and unpacked never match.
Bytes Content() {
    // The lines for 0 to 9 take 18 bytes each, 10 to 99 take 19 and 100 to 399 take 20, so the
    // text is 180 + 1710 + 6000 = 7890 bytes. It is the same on each call, so it can serve as the
    // expected result.
    std::string text;
    for (int i = 0; i < 400; ++i) text += "hot update line " + std::to_string(i) + "\n";
    return ToBytes(text);
}

// Holds one idle loader together with one body in both its forms, plain and packed, so a test can
// tell from the bytes alone whether unpacking took place.
class FetchPrimitivesTest : public ShellFixture {
protected:
    void SetUp() override {
        loader = PrepareIdleLoader();
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the loader without checking it again.
        ASSERT_NE(loader, nullptr);
        // Drops whatever preparing the loader logged. Tests that count the errors or compare the
        // whole message list depend on starting from an empty log.
        log.Clear();
    }

    // Frames until the loader has no routine left waiting; false if that never happened.
    bool StepUntilSettled() {
        return StepUntil([&] { return !loader->HasRoutines(); });
    }

    std::string PackagePath(const std::string& relative) const { return (packageFolder.Path() / relative).string(); }
    std::string DataPath(const std::string& relative) const { return (dataFolder.Path() / relative).string(); }

    // Has to stay declared before `packed`: members are initialised in declaration order, and
    // `packed` is made from this one.
    const Bytes content = Content();
    const Bytes packed = Gzip(content);
    LoadDll* loader = nullptr;

    // Serves the packed file and downloads it into the data folder as `flieName`.
    ByteOutcome Download(const std::string& flieName, bool useCompress, const Bytes& served) {
        // The address is the same for each call and the served file is overwritten, so a test can
        // loop over different bodies. `flieName` only chooses the name of the local copy.
        server.WriteFile("HotUpdate/file.bytes", served);
        ByteOutcome outcome;
        loader->ReadDllFromWeb("Game.dll", flieName, server.BaseUrl() + "HotUpdate/file.bytes", outcome.Success(),
                               outcome.Failure(), useCompress);
        // The callbacks fill the outcome while frames are stepped, so this wait comes before the
        // return. It is an EXPECT because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(StepUntilSettled());
        return outcome;
    }

    // Lists folders as well as files, so an empty result also shows that no subfolder was made.
    // The order of directory iteration is unspecified, which is why the tests compare with one
    // name or none.
    std::vector<std::string> DataFolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dataFolder.Path()))
            names.push_back(std::filesystem::relative(entry.path(), dataFolder.Path()).string());
        return names;
    }
};

// ---- downloads ----

TEST_F(FetchPrimitivesTest, DownloadKeepsTheCopyAsReceivedAndHandsOnTheUnpackedBytes) {
    loader->hotUpdateData.isCompress = true;
    ByteOutcome outcome = Download("1.1_Game.dll_abc.bytes", true, packed);

    ASSERT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(outcome.name, "Game.dll");
    EXPECT_EQ(outcome.fileOrPath, "1.1_Game.dll_abc.bytes");
    EXPECT_EQ(outcome.bytes, content);
    // The stored copy stays packed although the callback received unpacked bytes; a later read of
    // the copy has to unpack it again.
    EXPECT_EQ(ReadFile(DataPath("1.1_Game.dll_abc.bytes")), packed);
    EXPECT_TRUE(log.Contains("connectSuccess " + server.BaseUrl() + "HotUpdate/file.bytes"));
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(FetchPrimitivesTest, UnpacksOnlyWhenBothTheCallAndTheConfigurationAskForIt) {
    struct Case {
        bool useCompress;
        bool isCompress;
        bool unpacked;
    };
    // Only the first row, with both flags set, unpacks. A single flag leaves the bytes packed, and
    // the stored file is the packed one in all four rows.
    const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("useCompress " + std::to_string(c.useCompress) + ", isCompress " + std::to_string(c.isCompress));
        loader->hotUpdateData.isCompress = c.isCompress;
        ByteOutcome outcome = Download("file.bytes", c.useCompress, packed);
        ASSERT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.bytes, c.unpacked ? content : packed);
        EXPECT_EQ(ReadFile(DataPath("file.bytes")), packed);
    }
}

// A body that arrives whole but cannot be unpacked calls neither callback. The failure callback
// belongs to the transfer, so the logged error is the only sign, and the file stays on disk just
// as it was served.
TEST_F(FetchPrimitivesTest, AFailedUnpackLeavesTheDownloadedFileAndCallsNothing) {
    loader->hotUpdateData.isCompress = true;
    const Bytes notPacked = ToBytes("this file was never packed");
    ByteOutcome outcome = Download("broken.bytes", true, notPacked);

    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(ReadFile(DataPath("broken.bytes")), notPacked);
    EXPECT_EQ(log.Errors().size(), 1u);
}

TEST_F(FetchPrimitivesTest, ADamagedMemberFailsWithTheErrorOfTheOnePassUnpacking) {
    // Unpacked as it arrives or not, a bad member is reported as GunzipMember words it.
    Bytes truncated(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    Bytes flipped = packed;
    // The fixed gzip header takes ten bytes, so the damage starts beyond it and the data still
    // announces itself as gzip. XOR with a non-zero value changes each of the 18 bytes.
    for (std::size_t i = 12; i < 30; ++i) flipped[i] ^= 0x5a;
    // A complete, valid member followed by three stray bytes: unpacking has to reject what follows
    // the member, not just errors inside it.
    Bytes padded = packed;
    padded.insert(padded.end(), {1, 2, 3});
    const std::pair<const char*, Bytes> cases[] = {{"truncated", truncated}, {"damaged", flipped}, {"padded", padded}};
    loader->hotUpdateData.isCompress = true;
    for (const auto& [name, served] : cases) {
        SCOPED_TRACE(name);
        // Cleared for each case, because the check below expects exactly one error per download.
        log.Clear();
        std::string expected;
        try {
            GunzipMember(served, TransferLimits{}.maxFileBytes);  // the loader's ceiling
        } catch (const Error& e) {
            expected = e.what();
        }
        // Stays empty if the direct call did not throw. Searching a log line for an empty string
        // succeeds at position 0, so without this check the last comparison could not fail.
        ASSERT_FALSE(expected.empty());
        ByteOutcome outcome = Download("broken.bytes", true, served);
        EXPECT_EQ(outcome.successes + outcome.failures, 0);
        EXPECT_EQ(ReadFile(DataPath("broken.bytes")), served);
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find(expected), std::string::npos) << log.Errors()[0];
    }
}

TEST_F(FetchPrimitivesTest, ADownloadReplacesAnEarlierCopyWithoutLeavingTemporaryFiles) {
    // Puts a file under the target name first, so the download has to replace it. The folder
    // listing at the end would also show a partial file left beside the new copy.
    PutFile(DataPath("file.bytes"), ToBytes("the copy of an earlier version"));
    ByteOutcome outcome = Download("file.bytes", false, packed);

    ASSERT_EQ(outcome.successes, 1);
    EXPECT_EQ(ReadFile(DataPath("file.bytes")), packed);
    EXPECT_EQ(DataFolderEntries(), std::vector<std::string>{"file.bytes"});
}

// Unlike a failed unpack, a failed transfer does call the failure callback, once and without
// bytes, and it leaves no file behind.
TEST_F(FetchPrimitivesTest, AnHttpErrorLogsConnectErrorAndCallsTheFailureWithNoBytes) {
    server.FailWith("/HotUpdate/missing.bytes", 404);
    const std::string url = server.BaseUrl() + "HotUpdate/missing.bytes";
    ByteOutcome outcome;
    loader->ReadDllFromWeb("Game.dll", "missing.bytes", url, outcome.Success(), outcome.Failure(), true);
    ASSERT_TRUE(StepUntilSettled());

    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_FALSE(outcome.failureHadBytes);
    ASSERT_EQ(log.Errors().size(), 1u);
    const std::string line = log.Errors()[0];
    // "connectError " + error text + address, with nothing between the last two.
    EXPECT_EQ(line.rfind("connectError ", 0), 0u) << line;
    // The line must be strictly longer than prefix and address together, so at least one character
    // of error text lies between them. The checks before and after this one pin the two ends.
    EXPECT_GT(line.size(), std::string("connectError ").size() + url.size()) << "the error text is missing";
    EXPECT_EQ(line.substr(line.size() - url.size()), url);
    EXPECT_TRUE(DataFolderEntries().empty());
}

// The loader does not create missing folders for a file name. The download ends in one logged
// error that names the file, and the failure callback is not called either.
TEST_F(FetchPrimitivesTest, AFileNameInAMissingFolderRaisesAndCallsNothing) {
    ByteOutcome outcome = Download("no/such/folder/file.bytes", false, packed);

    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 0);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("no/such/folder/file.bytes"), std::string::npos) << log.Errors()[0];
    EXPECT_TRUE(DataFolderEntries().empty());
}

TEST_F(FetchPrimitivesTest, AFileNameThatWouldLeaveTheDataFolderIsRefused) {
    // Four ways out: a direct parent step, a path whose first ".." only cancels "sub" while the
    // second one leaves the folder, an absolute path, and a parent step written with a backslash.
    const std::string names[] = {"../escaped.bytes", "sub/../../escaped.bytes", "/tmp/escaped.bytes", "..\\escaped.bytes"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        log.Clear();
        ByteOutcome outcome = Download(name, false, packed);
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.failures, 0);
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find(name), std::string::npos) << log.Errors()[0];
    }
    EXPECT_FALSE(std::filesystem::exists(dataFolder.Path().parent_path() / "escaped.bytes"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escaped.bytes"));
    // Needed for the backslash name too: where a backslash is no path separator,
    // "..\escaped.bytes" would be an ordinary file name inside the data folder, which the two
    // checks above would not notice.
    EXPECT_TRUE(DataFolderEntries().empty());
}

TEST_F(FetchPrimitivesTest, StoppingTheLoaderWhileADownloadWaitsCallsNothingAndStoresNothing) {
    server.WriteFile("HotUpdate/slow.bytes", packed);
    server.Delay("/HotUpdate/slow.bytes", std::chrono::milliseconds(300));
    ByteOutcome outcome;
    loader->ReadDllFromWeb("Game.dll", "slow.bytes", server.BaseUrl() + "HotUpdate/slow.bytes", outcome.Success(),
                           outcome.Failure(), false);
    Step(3);
    // Three frames start the request while the server holds its answer back for 300 ms. Without a
    // routine still waiting here, the stop below would interrupt nothing and the test would prove
    // nothing.
    ASSERT_TRUE(loader->HasRoutines());
    loader->StopAllCoroutines();
    // Past the server's delay: the answer would have arrived by now.
    StepFor(std::chrono::milliseconds(500));

    EXPECT_EQ(outcome.successes + outcome.failures, 0);
    EXPECT_TRUE(DataFolderEntries().empty());
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(FetchPrimitivesTest, StoppingTheLoaderWhileTheFileIsUnpackedCallsNothingAndLeavesNoTornCopy) {
    // Large enough that unpacking takes a while after the transfer completed.
    const Bytes big(std::size_t{48} << 20, std::uint8_t{'z'});
    loader->hotUpdateData.isCompress = true;
    // One repeated byte packs to a small fraction of its 48 MiB, so the transfer is short while
    // the unpacking is long.
    server.WriteFile("HotUpdate/big.bytes", Gzip(big));
    ByteOutcome outcome;
    loader->ReadDllFromWeb("Game.dll", "big.bytes", server.BaseUrl() + "HotUpdate/big.bytes", outcome.Success(),
                           outcome.Failure(), true);
    // Waits for the transfer alone, not for the loader to settle: once the loader has settled, the
    // unpacking is over and there is nothing left to interrupt.
    ASSERT_TRUE(StepUntil([&] { return !Requests().empty() && Requests()[0]->IsDone(); }));
    loader->StopAllCoroutines();
    // The worker holding the file finishes it or drops it, however long a loaded machine
    // takes: either way nothing but the whole copy stays.
    const auto onlyTheCopy = [&] {
        // An empty folder passes as well, which covers the case where the worker dropped the file.
        // Any other name, such as a partial file, keeps the wait going.
        for (const std::string& name : DataFolderEntries())
            if (name != "big.bytes") return false;
        return true;
    };
    EXPECT_TRUE(StepUntil(onlyTheCopy)) << testing::PrintToString(DataFolderEntries());

    EXPECT_EQ(outcome.successes + outcome.failures, 0);
    if (std::filesystem::exists(DataPath("big.bytes"))) {
        // Packs the same input a second time, which relies on Gzip giving identical bytes for
        // identical input.
        EXPECT_EQ(ReadFile(DataPath("big.bytes")), Gzip(big));
    }
    EXPECT_TRUE(log.Errors().empty());
}

// The body still arriving, a piece at a time, and each piece handed to the workers.
class StreamingInFlight : public FetchPrimitivesTest {
protected:
    // Returns with the transfer still running, so the caller can interrupt it at a point where
    // part of the body is already on disk.
    void StartTrickledDownload() {
        loader->hotUpdateData.isCompress = true;
        server.WriteFile("HotUpdate/big.bytes", packed);
        server.Trickle("/HotUpdate/big.bytes", std::chrono::milliseconds(1));
        loader->ReadDllFromWeb("Game.dll", "big.bytes", server.BaseUrl() + "HotUpdate/big.bytes", outcome.Success(),
                               outcome.Failure(), true);
        const auto partial = DataPath("big.bytes.part");
        // The existence test has to come first, since file_size throws for a missing file. More
        // than 8 bytes shows that the body has begun to be written, not merely that the file was
        // opened.
        ASSERT_TRUE(StepUntil([&] { return std::filesystem::exists(partial) && std::filesystem::file_size(partial) > 8; }));
    }

    void ExpectNothingCalledAndNoCopy() {
        EXPECT_EQ(outcome.successes + outcome.failures, 0);
        // What arrived stays as a partial download to continue; nothing under the real name.
        EXPECT_FALSE(std::filesystem::exists(DataPath("big.bytes")));
        EXPECT_TRUE(log.Errors().empty());
    }

    // A member rather than a local of StartTrickledDownload, because the callbacks made from it
    // can still run after that method has returned.
    ByteOutcome outcome;
};

TEST_F(StreamingInFlight, DestroyingTheLoaderCallsNothing) {
    StartTrickledDownload();
    // The loader goes away together with its object, so `loader` must not be used after this line.
    // The frames that follow give late pieces and callbacks time to show up.
    DestroyImmediate(loader->gameObject());
    StepFor(std::chrono::milliseconds(200));
    ExpectNothingCalledAndNoCopy();
}

TEST_F(StreamingInFlight, QuittingCallsNothing) {
    StartTrickledDownload();
    Application::Quit();
    StepFor(std::chrono::milliseconds(200));
    ExpectNothingCalledAndNoCopy();
}

TEST_F(FetchPrimitivesTest, ANameFetchedTwiceAtOnceGivesBothTheSameBytes) {
    // The second transfer cannot share the first one's partial file: it keeps its body
    // in memory, and both end the same.
    loader->hotUpdateData.isCompress = true;
    server.WriteFile("HotUpdate/file.bytes", packed);
    ByteOutcome first, second;
    const std::string url = server.BaseUrl() + "HotUpdate/file.bytes";
    loader->ReadDllFromWeb("Game.dll", "file.bytes", url, first.Success(), first.Failure(), true);
    // Both fetches start before any frame is stepped, so they overlap under one file name. Each
    // has its own outcome, which shows that neither takes over the other's callback.
    loader->ReadDllFromWeb("Game.dll", "file.bytes", url, second.Success(), second.Failure(), true);
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_EQ(first.bytes, content);
    EXPECT_EQ(second.bytes, content);
    EXPECT_EQ(ReadFile(DataPath("file.bytes")), packed);
    EXPECT_EQ(DataFolderEntries(), std::vector<std::string>{"file.bytes"});
}

TEST_F(FetchPrimitivesTest, FilesFetchedTogetherAreHandedOverInTheOrderTheirTransfersCompleted) {
    loader->hotUpdateData.isCompress = true;
    // The first to complete is the largest to unpack: it must still be handed over first.
    server.WriteFile("HotUpdate/large.bytes", Gzip(Bytes(std::size_t{64} << 20, std::uint8_t{'l'})));
    server.WriteFile("HotUpdate/small.bytes", Gzip(content));
    // Holds the small file back so that the large one completes first, while its 64 MiB still take
    // time to unpack. Handing over by unpacking speed would then give "small" first.
    server.Delay("/HotUpdate/small.bytes", std::chrono::milliseconds(50));
    std::vector<std::string> order;
    auto record = [&](const std::string& name, const std::string&, const Bytes&) { order.push_back(name); };
    // No failure callback is passed, and none is needed: a fetch that failed would be missing from
    // `order` and break the comparison.
    loader->ReadDllFromWeb("large", "large.bytes", server.BaseUrl() + "HotUpdate/large.bytes", record, nullptr, true);
    loader->ReadDllFromWeb("small", "small.bytes", server.BaseUrl() + "HotUpdate/small.bytes", record, nullptr, true);
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_EQ(order, (std::vector<std::string>{"large", "small"}));
}

// ---- package and data folder reads ----

TEST_F(FetchPrimitivesTest, PackageAndDataFolderReadsUnpackWheneverTheConfigurationSaysSo) {
    PutFile(PackagePath("Android/file.bytes"), packed);
    PutFile(DataPath("file.bytes"), packed);
    for (bool isCompress : {true, false}) {
        SCOPED_TRACE("isCompress " + std::to_string(isCompress));
        loader->hotUpdateData.isCompress = isCompress;

        ByteOutcome fromPackage;
        // Takes a bare file name and looks for it under "Android/" in the package folder, whereas
        // the data folder read below takes a full path. Neither has a `useCompress` argument, so
        // the configuration alone decides.
        loader->ReadBytesFromStreamingAssets("Game.dll", "file.bytes", fromPackage.Success(), fromPackage.Failure());
        ByteOutcome fromData;
        loader->StartCoroutine(loader->LoadPersistentDataPathWWW("Game.dll", DataPath("file.bytes"),
                                                                 fromData.Success(), fromData.Failure()));
        ASSERT_TRUE(StepUntilSettled());

        ASSERT_EQ(fromPackage.successes, 1);
        EXPECT_EQ(fromPackage.name, "Game.dll");
        // Package and data reads report the full path they read, while a download reports the file
        // name it was given.
        EXPECT_EQ(fromPackage.fileOrPath, PackagePath("Android/file.bytes"));
        EXPECT_EQ(fromPackage.bytes, isCompress ? content : packed);
        ASSERT_EQ(fromData.successes, 1);
        EXPECT_EQ(fromData.fileOrPath, DataPath("file.bytes"));
        EXPECT_EQ(fromData.bytes, isCompress ? content : packed);
    }
}

TEST_F(FetchPrimitivesTest, ReadsLogWhereTheyRead) {
    PutFile(PackagePath("Android/file.bytes"), content);
    PutFile(DataPath("file.bytes"), content);
    ByteOutcome ignored;
    loader->ReadBytesFromStreamingAssets("Game.dll", "file.bytes", ignored.Success(), ignored.Failure());
    loader->StartCoroutine(
        loader->LoadPersistentDataPathWWW("Game.dll", DataPath("file.bytes"), ignored.Success(), ignored.Failure()));
    ASSERT_TRUE(StepUntilSettled());

    // The package read logs two lines, first its folder with a trailing slash and then the file;
    // the data read logs just its path. The whole list is compared, so an extra message or another
    // order fails.
    const std::vector<std::string> expected = {
        "ReadBytesFromStreamingAssets：" + PackagePath("Android") + "/",
        "LoadStreamingAssetsPathWWW：" + PackagePath("Android") + "/file.bytes",
        DataPath("file.bytes"),
    };
    EXPECT_EQ(log.Messages(), expected);
}

TEST_F(FetchPrimitivesTest, AMissingPackageOrDataFileLogsTheErrorAndCallsTheFailure) {
    ByteOutcome fromPackage;
    // Starts the inner routine directly with a full path, so the folder lookup of
    // ReadBytesFromStreamingAssets plays no part.
    loader->StartCoroutine(loader->LoadStreamingAssetsPathWWW("Game.dll", PackagePath("Android/none.bytes"),
                                                              fromPackage.Success(), fromPackage.Failure()));
    ByteOutcome fromData;
    loader->StartCoroutine(loader->LoadPersistentDataPathWWW("Game.dll", DataPath("none.bytes"), fromData.Success(),
                                                             fromData.Failure()));
    ASSERT_TRUE(StepUntilSettled());

    for (const ByteOutcome* outcome : {&fromPackage, &fromData}) {
        EXPECT_EQ(outcome->successes, 0);
        EXPECT_EQ(outcome->failures, 1);
        EXPECT_FALSE(outcome->failureHadBytes);
    }
    // One error from each read. Only its presence is checked, not its wording.
    ASSERT_EQ(log.Errors().size(), 2u);
    for (const std::string& error : log.Errors()) EXPECT_FALSE(error.empty());
}

TEST_F(FetchPrimitivesTest, ACachedCopyReadsBackAsTheDownloadGaveIt) {
    loader->hotUpdateData.isCompress = true;
    ByteOutcome downloaded = Download("file.bytes", true, packed);
    ByteOutcome cached;
    loader->StartCoroutine(
        loader->LoadPersistentDataPathWWW("Game.dll", DataPath("file.bytes"), cached.Success(), cached.Failure()));
    ASSERT_TRUE(StepUntilSettled());

    // Both counts are checked before the bytes, because two outcomes that never received anything
    // would hold equal, empty contents.
    ASSERT_EQ(downloaded.successes, 1);
    ASSERT_EQ(cached.successes, 1);
    EXPECT_EQ(cached.bytes, downloaded.bytes);
}

// ---- unpacking and digest ----

TEST_F(FetchPrimitivesTest, DecompressReturnsExactlyTheMemberContent) {
    EXPECT_EQ(loader->Boot().fetches.Decompress(packed), content);
    // A member with empty content is valid: it unpacks to no bytes and does not raise.
    EXPECT_EQ(loader->Boot().fetches.Decompress(Gzip({})), Bytes{});
}

TEST_F(FetchPrimitivesTest, DecompressRaisesForInputThatIsNotOneHonestGzipMember) {
    Bytes claimsMore = packed;
    // A gzip member ends with its unpacked length in four bytes. The content has 7890 bytes, so
    // this trailer claims 7891 and the next one 7889; being off by one in either direction has to
    // be noticed.
    SetTrailerLength(claimsMore, static_cast<std::uint32_t>(content.size() + 1));
    Bytes claimsLess = packed;
    SetTrailerLength(claimsLess, static_cast<std::uint32_t>(content.size() - 1));
    Bytes claimsHuge = packed;
    // The largest signed 32-bit value, 2147483647. The next trailer, one higher, reads as
    // -2147483648 when taken as signed, so both sides of the sign change are covered.
    SetTrailerLength(claimsHuge, 0x7fffffffu);
    Bytes negative = packed;
    SetTrailerLength(negative, 0x80000000u);
    struct Case {
        const char* what;
        Bytes input;
    };
    // The first input breaks off inside the gzip header. The second has 30 characters, more than
    // the 18 bytes of header and trailer, so its length alone cannot be the reason for rejecting
    // it.
    const Case cases[] = {
        {"three bytes", {0x1f, 0x8b, 0x08}},
        {"not gzip", ToBytes("plain text that is long enough")},
        {"trailer claims more than it holds", claimsMore},
        {"trailer claims less than it holds", claimsLess},
        {"trailer claims 2 GiB", claimsHuge},
        {"negative trailer length", negative},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called directly, Decompress lets the error reach its caller; during a download the same
        // kind of failure ends up as a log line.
        EXPECT_THROW(loader->Boot().fetches.Decompress(c.input), Error);
    }
}

// The digest has 16 bytes, each written as two hex digits with leading zeros kept. Empty input has
// a digest of its own and is not an error.
TEST_F(FetchPrimitivesTest, CalculateMD5WritesThirtyTwoLowercaseDigits) {
    EXPECT_EQ(loader->CalculateMD5({}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(loader->CalculateMD5(ToBytes("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace bs::test
