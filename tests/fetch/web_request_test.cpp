// The background-animation bundle fetcher against the loopback content server: the
// three sources, the data-folder copy and its key, the retry budget and release.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fetch/web_request.h"
#include "platform/scene.h"
#include "tests/support/bundles/test_bundles.h"
#include "tests/fetch/web_request_test_access.h"
#include "tests/support/boot/byte_outcome.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

// Both constants name the same file: the first is appended to the server's base address and used
// to place the file, the second is the path as the server records it, with its leading slash.
// Change them together.
constexpr const char* kBundlePath = "ab/bg.bundle";
constexpr const char* kRequestPath = "/ab/bg.bundle";

// Each test runs against the fetcher that the start scene's loader holds, with configuration, log,
// settings and data folder set up per test. Time passes only through the Step helpers, so a check
// made right after Start() sees just what DoStart did inside the call.
class WebRequestTest : public ShellFixture {
protected:
    // The order matters: one frame passes before the loader is used, the server's address is sent
    // and gets a frame of its own, and the log is cleared last so that later checks see only lines
    // from the fetch.
    void SetUp() override {
        LoadStartScene(StartSequence::Manually);
        Step();
        ASSERT_NE(Loader(), nullptr);
        fetcher = Loader()->bgABWebRequest.Get();
        ASSERT_NE(fetcher, nullptr);
        // The bundle's address must have the content server's scheme.
        SendPath(server.BaseUrl());
        Step();
        log.Clear();
        Configure(server.BaseUrl() + kBundlePath, "bg.bundle");
    }

    // Writes to the loader's live configuration, not to the fetcher. A call after Start()
    // therefore affects a later retry, which one test relies on. No value for the name stands for
    // a configuration that lacks it.
    void Configure(const std::string& bgabpath, std::optional<std::string> bundleName, bool fromPackage = false) {
        HotUpdateData& conf = Loader()->hotUpdateData;
        conf.bgabpath = bgabpath;
        conf.bgabbundleName = std::move(bundleName);
        conf.bgabStreamingAssets = fromPackage;
    }

    // Starts a fetch whose callback counts its calls and keeps the last bundle.
    void Start() {
        fetcher->DoStart([this](std::shared_ptr<Bundle> bundle) {
            ++calls;
            delivered = std::move(bundle);
        });
    }

    // Waits for a total, since calls is never reset within a test: a second start has to wait for
    // 2. It accepts more calls than expected, so tests that care about a surplus callback compare
    // calls exactly afterwards.
    bool StepUntilCalled(int expectedCalls = 1) {
        return StepUntil([&] { return calls >= expectedCalls; });
    }

    // The setting is named after the file name taken from the address, while its value is the
    // configured bundle name. The two can differ, as with "bg.bundle" and "bg.bundle.bundle" in
    // the first test.
    std::string Key(const std::string& fileName = "bg.bundle") const { return settings->GetString("adversion" + fileName); }
    std::filesystem::path CopyPath(const std::string& fileName = "bg.bundle") const { return dataFolder.Path() / fileName; }
    std::string Url() const { return server.BaseUrl() + kBundlePath; }
    std::vector<std::string> ErrorLines() const { return log.Errors(); }

    // Not owned here: the pointer comes from the loader's reference and is valid only while the
    // start scene's object lives.
    WebRequest* fetcher = nullptr;
    int calls = 0;
    // Null both before any callback and after one that brought nothing, so it has to be read
    // together with calls. Holding it also keeps the Bundle object alive after the fetcher lets go
    // of its own pointer.
    std::shared_ptr<Bundle> delivered;
};

TEST_F(WebRequestTest, ADownloadIsStoredUnderItsFileNameWithTheKeyAndDeliveredOpen) {
    const Bytes bundle = AnimationBundle();
    server.WriteFile(kBundlePath, bundle);
    // The doubled suffix makes the three names distinguishable: the file and key use "bg.bundle"
    // from the address, the key's value is the full configured name, and bundleName is "bg".
    Configure(Url(), "bg.bundle.bundle");
    Start();
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(StepUntilCalled());

    EXPECT_EQ(calls, 1);
    ASSERT_NE(delivered, nullptr);
    EXPECT_TRUE(delivered->Contains("BGAnimation.prefab"));
    EXPECT_EQ(fetcher->assetBundle, delivered);
    EXPECT_FALSE(fetcher->request.Valid()) << "released once delivered";
    EXPECT_EQ(ReadFile(CopyPath()), bundle);
    EXPECT_EQ(Key(), "bg.bundle.bundle") << "the configured name is stored as it is";
    EXPECT_EQ(fetcher->bundleName, "bg") << "every \".bundle\" is removed";
    EXPECT_EQ(fetcher->name, "bg.bundle");
    EXPECT_EQ(fetcher->copyPath, CopyPath().string());
    EXPECT_TRUE(fetcher->isActive());
    EXPECT_EQ(RequestPaths(), std::vector<std::string>{kRequestPath});
    EXPECT_TRUE(ErrorLines().empty());
    // Extra frames give a surplus callback the chance to show itself before the count is checked
    // again.
    Step(3);
    EXPECT_EQ(calls, 1);
}

TEST_F(WebRequestTest, WithTheKeySetTheCachedCopyIsOpenedInsideTheCall) {
    PutFile(CopyPath(), AnimationBundle());
    // The copy alone is not enough: the cache is used only when the file exists and its key is
    // set, so both are put in place before the start. The server has no file here, so a download
    // could not succeed.
    settings->SetString("adversionbg.bundle", "bg.bundle");
    Start();
    EXPECT_EQ(calls, 1) << "delivered before DoStart returned";
    EXPECT_NE(delivered, nullptr);
    EXPECT_TRUE(log.Contains("缓存中加载AB：" + CopyPath().string()));
    EXPECT_FALSE(fetcher->HasRoutines());
    EXPECT_TRUE(RequestPaths().empty());
}

TEST_F(WebRequestTest, WithoutAKeyOrWithoutTheFileTheBundleIsDownloadedAgain) {
    server.WriteFile(kBundlePath, AnimationBundle());
    PutFile(CopyPath(), AnimationBundle("Old"));
    Start();  // a copy, but no key
    ASSERT_TRUE(StepUntilCalled(1));
    // The first download has left both a copy and a key. Removing only the copy produces the
    // opposite half of the condition.
    std::filesystem::remove(CopyPath());
    Start();  // a key, but no copy
    ASSERT_TRUE(StepUntilCalled(2));
    EXPECT_EQ(RequestPaths().size(), 2u);
    EXPECT_NE(delivered, nullptr);
}

TEST_F(WebRequestTest, AnEmptyConfiguredNameWritesAnEmptyKeySoEveryStartDownloads) {
    server.WriteFile(kBundlePath, AnimationBundle());
    Configure(Url(), std::nullopt);
    Start();
    ASSERT_TRUE(StepUntilCalled(1));
    // The copy is written as usual, but an empty key counts as no key, so the second start finds
    // the file and still sends a request.
    EXPECT_TRUE(Key().empty());
    EXPECT_TRUE(std::filesystem::exists(CopyPath()));
    Start();
    ASSERT_TRUE(StepUntilCalled(2));
    EXPECT_EQ(RequestPaths().size(), 2u);
}

TEST_F(WebRequestTest, NoConfiguredBundleCallsBackWithNothingAtOnceAndStaysIdle) {
    // An empty address means there is nothing to fetch. It is not treated as an error: the
    // callback comes inside the call and the log stays empty.
    Configure("", "bg.bundle");
    Start();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delivered, nullptr);
    EXPECT_FALSE(fetcher->isActive());
    EXPECT_FALSE(fetcher->HasRoutines());
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(WebRequestTest, FiveHundredThreeFourTimesSpendsTheBudgetThenGivesUpForGood) {
    server.WriteFile(kBundlePath, AnimationBundle());
    // Exactly as many failures as there are attempts, one start plus three retries. The file is
    // present, so a fifth request would succeed and deliver a bundle, which makes a retry too many
    // visible.
    server.FailWith(kRequestPath, 503, 4);
    Start();
    ASSERT_TRUE(StepUntilCalled());
    StepFor(std::chrono::milliseconds(100));

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delivered, nullptr);
    EXPECT_EQ(RequestPaths().size(), 4u) << "the first try and three retries";
    ASSERT_EQ(Requests().size(), 4u);
    // Comparing frame numbers instead of elapsed time shows that no wait lies between attempts,
    // although the component has a baseDelay of 2 by default.
    for (std::size_t i = 1; i < Requests().size(); ++i)
        EXPECT_EQ(Requests()[i]->frameStarted, Requests()[i - 1]->frameCompleted) << "retry " << i << " starts at once";
    EXPECT_EQ(log.Count("ERROR/ProtocolError PATH/" + Url()), 4);
    EXPECT_EQ(ErrorLines().size(), 4u);
    EXPECT_EQ(fetcher->currentRetry, 3);
    EXPECT_FALSE(fetcher->isActive());
    EXPECT_TRUE(fetcher->path.empty());
    EXPECT_FALSE(fetcher->coroutine);
    EXPECT_FALSE(fetcher->HasRoutines());

    // The budget is the object's: a later start gives up at its first retriable failure.
    server.FailWith(kRequestPath, 503, 1);
    // currentRetry is still 3, so the single 503 ends this start. One more request would be
    // answered with the file, so a fifth request with no bundle proves that the count was not
    // reset.
    Start();
    ASSERT_TRUE(StepUntilCalled(2));
    StepFor(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(delivered, nullptr);
    EXPECT_EQ(RequestPaths().size(), 5u);
    EXPECT_EQ(fetcher->currentRetry, 3);
}

TEST_F(WebRequestTest, AFailureThatCannotPassIsOneErrorLineAndNoRetry) {
    Start();  // nothing on the server: 404
    ASSERT_TRUE(StepUntilCalled());
    StepFor(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delivered, nullptr);
    EXPECT_EQ(RequestPaths().size(), 1u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"ERROR/ProtocolError PATH/" + Url()});
    // A 404 leaves the retry count untouched, so unlike the run of 503 answers it does not use up
    // attempts of later starts.
    EXPECT_EQ(fetcher->currentRetry, 0);
    EXPECT_FALSE(fetcher->isActive());
    EXPECT_FALSE(std::filesystem::exists(CopyPath()));
}

TEST_F(WebRequestTest, ARetryReadsTheConfigurationAgain) {
    server.FailWith(kRequestPath, 500, 1);
    server.WriteFile("ab/other.bundle", AnimationBundle("Other"));
    Start();
    // No frame has passed since Start(), but the first request already carries the old address.
    // Only the retry after the 500 picks up the new one, and the key and its value follow the new
    // name too.
    Configure(server.BaseUrl() + "ab/other.bundle", "other.bundle");
    ASSERT_TRUE(StepUntilCalled());
    ASSERT_NE(delivered, nullptr);
    EXPECT_EQ(RequestPaths(), (std::vector<std::string>{kRequestPath, "/ab/other.bundle"}));
    EXPECT_EQ(fetcher->currentRetry, 1);
    EXPECT_EQ(Key("other.bundle"), "other.bundle");
    EXPECT_EQ(log.Count("ERROR/"), 1);
}

TEST_F(WebRequestTest, AResponseWithoutBytesGivesUpWithoutStoringAnything) {
    // The request itself succeeds with a body of zero length. The check on the bytes comes before
    // storing, so neither a copy nor a key is left behind.
    server.WriteFile(kBundlePath, Bytes{});
    Start();
    ASSERT_TRUE(StepUntilCalled());
    EXPECT_EQ(delivered, nullptr);
    EXPECT_FALSE(fetcher->isActive());
    EXPECT_FALSE(std::filesystem::exists(CopyPath()));
    EXPECT_TRUE(Key().empty());
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Bundle response without bytes. PATH/" + Url()});
}

// Copy and key are written before the bytes are opened, so a bad download stays in the cache with
// a valid key. The next start would then take the path of a corrupt cached copy.
TEST_F(WebRequestTest, BytesThatAreNotABundleCallBackWithNothingAfterStoringTheCopyAndKey) {
    server.WriteFile(kBundlePath, "not a zip at all");
    Start();
    ASSERT_TRUE(StepUntilCalled());
    Step(3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delivered, nullptr);
    EXPECT_EQ(ReadFile(CopyPath()), ToBytes("not a zip at all"));
    EXPECT_EQ(Key(), "bg.bundle");
    EXPECT_TRUE(fetcher->isActive()) << "no bundle is not giving up";
    EXPECT_EQ(fetcher->currentRetry, 0);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Bundle LoadFromMemory failed. " + Url()});
}

TEST_F(WebRequestTest, ACorruptCachedCopyClearsTheKeyAndIsFetchedAgainInTheSameCall) {
    const Bytes good = AnimationBundle();
    server.WriteFile(kBundlePath, good);
    PutFile(CopyPath(), ToBytes("torn"));
    settings->SetString("adversionbg.bundle", "bg.bundle");
    Start();
    // The failed open of the copy is not reported to the caller. DoStart goes straight on to a
    // download, so the one callback the caller gets is for the fresh bundle.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Key().empty()) << "cleared before the new start";
    EXPECT_TRUE(fetcher->HasRoutines()) << "the download already runs";
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Bundle LoadFromFile failed. " + CopyPath().string()});

    ASSERT_TRUE(StepUntilCalled());
    EXPECT_NE(delivered, nullptr);
    EXPECT_EQ(RequestPaths().size(), 1u);
    EXPECT_EQ(ReadFile(CopyPath()), good);
    EXPECT_EQ(Key(), "bg.bundle");
    EXPECT_EQ(fetcher->currentRetry, 0) << "not counted as a retry";
}

TEST_F(WebRequestTest, FromThePackageTheBundleIsReadThereEvenWithACachedCopyAndRefreshesTheCopy) {
    // Different object names in the packaged and the cached bundle let the instantiated object
    // tell which of the two was read. With the key set, the cache would otherwise win.
    const Bytes packaged = AnimationBundle("Packaged");
    PutFile(packageFolder.Path() / "AssetBundles" / "bg.bundle", packaged);
    PutFile(CopyPath(), AnimationBundle("Cached"));
    settings->SetString("adversionbg.bundle", "bg.bundle");
    Configure(Url(), "bg.bundle", true);
    Start();
    EXPECT_EQ(calls, 0) << "not the cached copy";
    ASSERT_TRUE(StepUntilCalled());
    ASSERT_NE(delivered, nullptr);
    GameObject& animation = Instantiate(*delivered->LoadTemplate("BGAnimation.prefab"));
    EXPECT_EQ(animation.Name(), "Packaged");
    EXPECT_EQ(fetcher->path_streamAsset, (packageFolder.Path() / "AssetBundles" / "bg.bundle").string());
    EXPECT_EQ(ReadFile(CopyPath()), packaged);
    EXPECT_TRUE(RequestPaths().empty());
}

TEST_F(WebRequestTest, AMissingPackageBundleNamesThePackagePathAndIsRetriedAsNoConnection) {
    Configure(Url(), "bg.bundle", true);
    Start();
    ASSERT_TRUE(StepUntilCalled());
    EXPECT_EQ(delivered, nullptr);
    // A local read that finds nothing has no response, so it counts as no connection.
    const std::string line = "ERROR/ConnectionError PATH/" + fetcher->path_streamAsset;
    // Four equal lines are the first read and three retries: a missing local file spends the same
    // budget as a server that cannot be reached.
    EXPECT_EQ(ErrorLines(), std::vector<std::string>(4, line));
    EXPECT_EQ(fetcher->currentRetry, 3);
    EXPECT_TRUE(RequestPaths().empty());
}

TEST_F(WebRequestTest, DestoryWhileTheBundleIsBeingOpenedCallsNobodyAndKeepsNothing) {
    server.WriteFile(kBundlePath, AnimationBundle());
    Start();
    // The routine resumes in the frame its request completes and starts the opening,
    // which publishes its result in a later frame at the earliest.
    ASSERT_TRUE(StepUntil([&] { return fetcher->request.Valid() && fetcher->request.IsDone(); }));
    // The request is done but the routine is still alive, waiting for the opening. This confirms
    // that Destory hits that stage and not a fetch that has already ended.
    ASSERT_TRUE(fetcher->HasRoutines());
    fetcher->Destory(true);
    EXPECT_FALSE(fetcher->HasRoutines());
    // Long enough for the opening to finish and publish, had it been kept.
    StepFor(std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(fetcher->assetBundle, nullptr);
    EXPECT_FALSE(fetcher->request.Valid());
    EXPECT_FALSE(fetcher->isActive());
    EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(WebRequestTest, DestoryWithObjectsDestroysWhatWasInstantiatedFromTheBundle) {
    server.WriteFile(kBundlePath, AnimationBundle());
    Start();
    ASSERT_TRUE(StepUntilCalled());
    ASSERT_NE(delivered, nullptr);
    Ref<GameObject> kept = Instantiate(*delivered->LoadTemplate("BGAnimation.prefab"));
    // With false the bundle is unloaded but objects made from it stay; with true they are
    // destroyed as well.
    fetcher->Destory(false);
    EXPECT_TRUE(kept) << "released keeping its objects";
    // The test still holds a pointer to the bundle, so unloading is an explicit act on the bundle
    // and does not wait for the last holder to let go.
    EXPECT_FALSE(delivered->Loaded());

    Start();
    ASSERT_TRUE(StepUntilCalled(2));
    Ref<GameObject> destroyed = Instantiate(*delivered->LoadTemplate("BGAnimation.prefab"));
    fetcher->Destory(true);
    EXPECT_FALSE(destroyed);
    // The object from the first bundle outlives the second release: destroying reaches only what
    // was instantiated from the bundle being released.
    EXPECT_TRUE(kept);
    EXPECT_EQ(fetcher->assetBundle, nullptr);
}

TEST_F(WebRequestTest, DestoryWhileTheRequestIsInFlightCallsNobody) {
    server.WriteFile(kBundlePath, AnimationBundle());
    // The delay keeps the answer away until after Destory, which is called without a frame in
    // between.
    server.Delay(kRequestPath, std::chrono::milliseconds(50));
    Start();
    fetcher->Destory(true);
    // Past the server's delay: the answer would have arrived by now.
    StepFor(std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(std::filesystem::exists(CopyPath()));
}

// The last segment of the address becomes a file name in two folders.
class RefusedNameTest : public WebRequestTest, public ::testing::WithParamInterface<const char*> {};

// The name is checked inside DoStart, so the callback, the single log line and the idle state are
// all there before a frame passes. The later wait only confirms that no request follows.
TEST_P(RefusedNameTest, IsLoggedAndGivesUpBeforeAnyTraffic) {
    Configure(server.BaseUrl() + GetParam(), "bg.bundle");
    Start();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delivered, nullptr);
    EXPECT_FALSE(fetcher->isActive());
    EXPECT_FALSE(fetcher->HasRoutines());
    ASSERT_EQ(ErrorLines().size(), 1u);
    // rfind with position 0 can match only at the start, so this is a test for the prefix; the
    // rest of the line varies with the name.
    EXPECT_EQ(ErrorLines()[0].rfind("Bundle file name refused. ", 0), 0u) << ErrorLines()[0];
    StepFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(RequestPaths().empty());
}

// "ab/" leaves an empty last segment. In the last value the escaped backslashes give x\..\y, a
// single segment when split at slashes but a path that climbs a folder where backslashes separate,
// as on Windows.
INSTANTIATE_TEST_SUITE_P(Names, RefusedNameTest, ::testing::Values("ab/..", "ab/.", "ab/", "..", "ab/x\\..\\y"));

TEST_F(WebRequestTest, TheTemplateSetsTheRetryBudgetAndTheDelay) {
    RegisterResource("Test/Fetcher", Template::Parse(
        R"({"components": [{"kind": "WebRequest", "fields": {"maxRetries": 1, "baseDelay": 0.5}}]})", "Test/Fetcher"));
    auto* own = Instantiate(*LoadResource("Test/Fetcher")).GetComponent<WebRequest>();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->maxRetries, 1);
    EXPECT_FLOAT_EQ(own->baseDelay, 0.5f);
    EXPECT_EQ(own->currentRetry, 0);
    // An object built without a template shows the defaults, 3 and 2.0, which proves that the 1
    // and 0.5 above came from the template's fields.
    WebRequest fresh;
    EXPECT_EQ(fresh.maxRetries, 3);
    EXPECT_FLOAT_EQ(fresh.baseDelay, 2.0f);
}

TEST_F(WebRequestTest, ThePackageFileReadOfTheOtherPlatformDeliversOrLogs) {
    Configure(Url(), "bg.bundle", true);
    fetcher->DoStart(nullptr);  // sets path_streamAsset; its own read fails quietly to nobody
    // The package file does not exist yet, so this start runs through its retries. Waiting for
    // them to end keeps their error lines and state changes out of the direct calls below.
    ASSERT_TRUE(StepUntil([&] { return !fetcher->HasRoutines(); }));
    log.Clear();
    fetcher->onCall = [this](std::shared_ptr<Bundle> bundle) {
        ++calls;
        delivered = std::move(bundle);
    };
    // Started directly, bypassing DoStart, which is why onCall is set by hand. This read finishes
    // without waiting for a frame, so its result can be checked on the next line.
    fetcher->StartCoroutine(WebRequestTestAccess::DownloadFromStreamingAssetsIOS(*fetcher));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delivered, nullptr);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Bundle LoadFromFile failed. " + fetcher->path_streamAsset});

    PutFile(fetcher->path_streamAsset, AnimationBundle());
    // Giving up empties path, as the test of the retry budget shows, so it is set again by hand,
    // like the callback, before the second run.
    fetcher->path = Url();
    fetcher->onCall = [this](std::shared_ptr<Bundle> bundle) {
        ++calls;
        delivered = std::move(bundle);
    };
    fetcher->StartCoroutine(WebRequestTestAccess::DownloadFromStreamingAssetsIOS(*fetcher));
    EXPECT_EQ(calls, 2);
    EXPECT_NE(delivered, nullptr);
    EXPECT_EQ(fetcher->assetBundle, delivered);
}

// One row of the rule table: the outcome of a request and its response code, with the expected
// decision. A code of 0 stands for a request that got no response.
struct RetryCase {
    // Becomes part of the test's name, so it must be unique in the table and use only characters
    // that GoogleTest accepts there.
    const char* name;
    RequestResult result;
    long code;
    bool retriable;
};

class IsRetriableErrorTest : public ::testing::TestWithParam<RetryCase> {};

// Order decides where rules overlap: ConnectionError with code 404 is retried because the result
// is looked at before the code, while 404 with ProtocolError is not.
TEST_P(IsRetriableErrorTest, FollowsTheFirstRuleThatApplies) {
    const RetryCase& c = GetParam();
    EXPECT_EQ(WebRequestTestAccess::IsRetriableError(c.result, c.code), c.retriable);
}

// Among the rows with a response, codes from 500 to 599 and 408 are retried; the other 4xx codes,
// 429 included, are not. Without a positive code only ConnectionError is retried, so
// DataProcessingError with 0 and ProtocolError with -1 both give false.
INSTANTIATE_TEST_SUITE_P(
    Rules, IsRetriableErrorTest,
    ::testing::Values(RetryCase{"NoConnection", RequestResult::ConnectionError, 0, true},
                      RetryCase{"NoConnectionWithACode", RequestResult::ConnectionError, 404, true},
                      RetryCase{"NoResponseCode", RequestResult::DataProcessingError, 0, false},
                      RetryCase{"NegativeCode", RequestResult::ProtocolError, -1, false},
                      RetryCase{"Unauthorized", RequestResult::ProtocolError, 401, false},
                      RetryCase{"Forbidden", RequestResult::ProtocolError, 403, false},
                      RetryCase{"NotFound", RequestResult::ProtocolError, 404, false},
                      RetryCase{"ServerError", RequestResult::ProtocolError, 500, true},
                      RetryCase{"Unavailable", RequestResult::ProtocolError, 503, true},
                      RetryCase{"OddServerCode", RequestResult::ProtocolError, 599, true},
                      RetryCase{"Timeout", RequestResult::ProtocolError, 408, true},
                      RetryCase{"BadRequest", RequestResult::ProtocolError, 400, false},
                      RetryCase{"TooManyRequests", RequestResult::ProtocolError, 429, false},
                      RetryCase{"OkButUnreadable", RequestResult::DataProcessingError, 200, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bs::test
