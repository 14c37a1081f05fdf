// The two metadata stages against a loopback content server and real package and
// data folders.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "boot/boot_chain.h"
#include "boot/boot_context.h"
#include "boot/frame_slice.h"
#include "tests/boot/hot_update_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kSystem = "System.dll";
// The package stage asks for this module even when the local list does not name it.
constexpr const char* kJni = "VelmAndroidJni.dll";

// Counts how often each stage reports completion, so that a test can tell a stage that never
// finished from one that finished twice. The stages take their input from the fixture's
// configuration, digest table and stored settings, so these have to be filled before a stage runs.
class AotMetadataTest : public HotUpdateFixture {
protected:
    // Configures the web stage for `names` at `version`, each image listed in the
    // manifest under its real digest.
    void Configure(const std::string& version, const Strings& names) {
        L().hotUpdateData.version = version;
        L().hotUpdateData.aotWebDlls = names;
        // The digest table is keyed by the name with ".bytes" added, while the configuration lists
        // the plain name.
        for (const std::string& name : names) L().md5[name + ".bytes"] = Md5Hex(MetaImage(name));
    }
    // Builds the name under which the stages look for an image. It reads the version at the time
    // of the call, so the version must be set first, and a test that changes it later gets other
    // names.
    std::string FileName(const std::string& name) {
        return VersionedFileName(*L().hotUpdateData.version, name, Md5Hex(MetaImage(name)));
    }

    void RunWeb() {
        LoadMetadataForAOTAssembliesFromWeb(L().Boot(), [this] { ++webDone; });
    }
    void RunPackage() {
        LoadMetadataForAOTAssemblies(L().Boot(), [this] { ++packageDone; });
    }

    int webDone = 0;
    int packageDone = 0;
};

// ---- the web stage's source choice ----

struct ImageSourceCase {
    const char* label;
    const char* version;
    const char* storedAotVersion;
    bool cachedCopy;
    // Read only when there is a cached copy at all.
    bool cachedCopyCorrupt;
    // Lists the sources in the order they are tried, including one whose copy is then rejected.
    std::vector<Source> expected;
};
// Lets gtest name a failing case by its label.
void PrintTo(const ImageSourceCase& c, std::ostream* os) { *os << c.label; }

// The fixture is already a gtest fixture, so only the parameter interface is added here.
class WebSourceTest : public AotMetadataTest, public ::testing::WithParamInterface<ImageSourceCase> {};

// The image lies in the package and on the server in every case, so what decides the source is the
// pair of versions and the state of the cache, not what happens to be available.
TEST_P(WebSourceTest, TakesTheImageFromTheFirstSourceTheVersionsAllow) {
    const ImageSourceCase& c = GetParam();
    Configure(c.version, {kSystem});
    settings->SetString("aotversion", c.storedAotVersion);
    const std::string file = FileName(kSystem);
    PutPackage(file, MetaImage(kSystem));
    PutServer(file, MetaImage(kSystem));
    // The torn bytes do not match the digest in the manifest, so the copy is read, rejected and
    // fetched anew.
    if (c.cachedCopy) PutCache(file, c.cachedCopyCorrupt ? ToBytes("torn") : MetaImage(kSystem));

    RunWeb();
    Settle();

    EXPECT_EQ(Sources(), c.expected);
    EXPECT_EQ(webDone, 1);
    EXPECT_TRUE(runtime->HasMetadata(kSystem));
    EXPECT_EQ(L().aotMetaAssemblyCacheFiles, Strings{"System.dll.bytes"});
    // The stored version follows the configured one whichever source gave the image, which is what
    // lets the next start use the cache.
    EXPECT_EQ(settings->GetString("aotversion"), c.version);
    EXPECT_TRUE(log.Contains("LoadMetadataForAOTAssemblyFromWeb:System.dll. mode:SuperSet ret:OK"));
    EXPECT_TRUE(log.Contains(std::string("LoadMetadataForAOTAssemblyFromWeb Finish  .hotUpdateData.version:") +
                             c.version + " .aotversion:" + c.version));
    EXPECT_TRUE(log.Errors().empty());
    // A download always leaves a good copy behind, also in place of a corrupt one.
    if (c.expected.back() == Source::Server) {
        EXPECT_EQ(CachedCopy(file), MetaImage(kSystem));
    }
}

// The application version is 1.0.0, so the first case takes the shipped image and ignores the
// cache. The others run at 1.1, where the cache is tried only if the stored version is 1.1 too;
// with 1.0 or nothing stored, the good cached copy is passed over.
INSTANTIATE_TEST_SUITE_P(
    Precedence, WebSourceTest,
    ::testing::Values(
        ImageSourceCase{"ShippedVersionBeatsATrustedCache", "1.0.0", "1.0.0", true, false, {Source::Package}},
        ImageSourceCase{"TrustedCacheWithTheFile", "1.1", "1.1", true, false, {Source::Cache}},
        ImageSourceCase{"TrustedCacheWithoutTheFile", "1.1", "1.1", false, false, {Source::Server}},
        ImageSourceCase{"CacheOfAnotherVersion", "1.1", "1.0", true, false, {Source::Server}},
        ImageSourceCase{"NothingStored", "1.1", "", true, false, {Source::Server}},
        ImageSourceCase{"TornCachedCopyIsDownloadedAgain", "1.1", "1.1", true, true, {Source::Cache, Source::Server}}),
    [](const auto& info) { return std::string(info.param.label); });

// The log and progress checks come before Settle, so they have to hold as soon as the stage's call
// returns. The stored 1.0 differs from the configured 1.1, hence "cache:False".
TEST_F(AotMetadataTest, TheWebStageLogsItsVersionsAndShowsProgress) {
    Configure("1.1", {kSystem});
    settings->SetString("aotversion", "1.0");
    PutServer(FileName(kSystem), MetaImage(kSystem));
    RunWeb();
    EXPECT_TRUE(log.Contains("Version:1.1. application version:1.0.0 .AOTversion:1.0 .cache:False"));
    EXPECT_TRUE(log.Contains("加载Aot:" + FileName(kSystem)));
    EXPECT_EQ(StatusText(), "加载Meta配置...");
    EXPECT_EQ(PercentText(), "15%");
    Settle();
    EXPECT_EQ(RequestPaths(), Strings{"/HotUpdate/" + FileName(kSystem)});
}

TEST_F(AotMetadataTest, ACorruptCachedCopyIsNeverHandedOver) {
    Configure("1.1", {kSystem});
    settings->SetString("aotversion", "1.1");
    const std::string file = FileName(kSystem);
    // A valid image of the same assembly, but not the one the manifest names.
    PutCache(file, MetaImage(kSystem, "tampered"));
    PutServer(file, MetaImage(kSystem));
    RunWeb();
    Settle();
    EXPECT_EQ(Sources(), (std::vector<Source>{Source::Cache, Source::Server}));
    // One hand-over line means that the runtime saw the downloaded image and not the rejected one.
    EXPECT_EQ(log.Count("LoadMetadataForAOTAssemblyFromWeb:System.dll."), 1);
    EXPECT_TRUE(log.Contains("LoadMetadataForAOTAssembliesFromWeb cached copy rejected:"));
    EXPECT_EQ(CachedCopy(file), MetaImage(kSystem));
    EXPECT_EQ(webDone, 1);
}

TEST_F(AotMetadataTest, AMissingManifestEntryLeavesTheDigestEmptyAndTheDownloadFails) {
    // Set by hand because Configure would also fill in the digest. Without one, the file name has
    // nothing between its last underscore and ".bytes".
    L().hotUpdateData.version = "1.1";
    L().hotUpdateData.aotWebDlls = Strings{kSystem};
    settings->SetString("aotversion", "1.0");
    PutServer("1.1_System.dll_.bytes", MetaImage(kSystem));
    RunWeb();
    Settle();

    EXPECT_EQ(RequestPaths(), Strings{"/HotUpdate/1.1_System.dll_.bytes"});
    // The target digest is empty, so the image on the server cannot match it even though it
    // arrives whole. The two spaces before "url:" surround that empty value.
    EXPECT_EQ(log.Errors(), Strings{"LoadMetadataForAOTAssembliesFromWeb Error Name:1.1_System.dll_.bytes  MD5: " +
                                    Md5Hex(MetaImage(kSystem)) + " TargetMD5:  url: " + server.BaseUrl() +
                                    "/HotUpdate/1.1_System.dll_.bytes"});
    EXPECT_EQ(webDone, 0);
    EXPECT_FALSE(runtime->HasMetadata(kSystem));
    // The download is kept; the stored version still does not vouch for it.
    EXPECT_TRUE(Cached("1.1_System.dll_.bytes"));
    EXPECT_EQ(settings->GetString("aotversion"), "1.0");
}

TEST_F(AotMetadataTest, AFailedFetchEndsTheStageWithoutCompleting) {
    // Nothing is put on the server, so the request itself fails.
    Configure("1.1", {kSystem});
    RunWeb();
    Settle();
    EXPECT_EQ(webDone, 0);
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(log.Errors().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(log.Errors()[0].rfind("connectError ", 0), 0u);
    EXPECT_EQ(settings->GetString("aotversion"), "");
}

// Each listed name makes its own request and hand-over, while the cache list holds the name once
// and the stage finishes once.
TEST_F(AotMetadataTest, DuplicateWebNamesCountOnceEachAndJoinTheCacheListOnce) {
    Configure("1.1", {kSystem, kSystem});
    PutServer(FileName(kSystem), MetaImage(kSystem));
    RunWeb();
    // The two fetches of one name may leave a moment with no routine between them, so
    // the stage's completion is what is waited for.
    ASSERT_TRUE(StepUntil([this] { return webDone == 1; }));
    // Runs on after the completion, so that a second one would be counted below.
    Settle();
    EXPECT_EQ(webDone, 1);
    EXPECT_EQ(RequestPaths().size(), 2u);
    EXPECT_EQ(L().aotMetaAssemblyCacheFiles, Strings{"System.dll.bytes"});
    // The runtime is given the image twice and says so; that is only logged.
    EXPECT_TRUE(log.Contains("LoadMetadataForAOTAssemblyFromWeb:System.dll. mode:SuperSet ret:OK"));
    EXPECT_TRUE(log.Contains("LoadMetadataForAOTAssemblyFromWeb:System.dll. mode:SuperSet ret:ALREADY_LOADED"));
    EXPECT_EQ(log.Count("LoadMetadataForAOTAssemblyFromWeb Finish"), 1);
}

TEST_F(AotMetadataTest, ARestartHandsNothingOverTwiceAndCompletesInsideItsCall) {
    Configure("1.1", {kSystem, "System.Core.dll"});
    PutServer(FileName(kSystem), MetaImage(kSystem));
    PutServer(FileName("System.Core.dll"), MetaImage("System.Core.dll"));
    RunWeb();
    Settle();
    ASSERT_EQ(webDone, 1);
    const auto requestsBefore = Requests().size();

    // A later configuration version: "aotversion" follows it even though nothing is fetched.
    L().hotUpdateData.version = "1.2";
    RunWeb();
    // Checked without a Settle in between, so the callback has to run inside RunWeb itself.
    EXPECT_EQ(webDone, 2);
    EXPECT_EQ(Requests().size(), requestsBefore);
    EXPECT_EQ(settings->GetString("aotversion"), "1.2");
    // Both lines come from the first run; the restart adds none.
    EXPECT_EQ(log.Count("ret:"), 2);
}

// A missing list and an empty one must behave alike. The stage still completes, but it makes no
// request, shows no status, logs nothing and leaves the stored version at 0.9, although the
// configured one is 1.1.
TEST_F(AotMetadataTest, NoWebNamesCompletesAtOnceAndLeavesEverythingAlone) {
    settings->SetString("aotversion", "0.9");
    for (bool absent : {true, false}) {
        L().hotUpdateData.version = "1.1";
        if (absent)
            L().hotUpdateData.aotWebDlls.reset();
        else
            L().hotUpdateData.aotWebDlls = Strings{};
        const int before = webDone;
        RunWeb();
        EXPECT_EQ(webDone, before + 1);
    }
    EXPECT_EQ(settings->GetString("aotversion"), "0.9");
    EXPECT_EQ(StatusText(), "");
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(log.Messages().empty());
}

// ---- concurrency ----

struct DelayCase {
    const char* label;
    // Matched by position to the three names in the test, so each case needs three delays.
    std::vector<int> delaysMs;
};
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.label; }

class ConcurrentDownloadTest : public AotMetadataTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(ConcurrentDownloadTest, AllDownloadsFlyAtOnceAndTheStageCompletesOnceAfterTheLast) {
    const Strings names{"mscorlib.dll", "System.dll", "System.Core.dll"};
    Configure("1.1", names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        PutServer(FileName(names[i]), MetaImage(names[i]));
        server.Delay("/HotUpdate/" + FileName(names[i]), std::chrono::milliseconds(GetParam().delaysMs[i]));
    }
    bool allHandedOverAtCompletion = false;
    // Calls the stage directly instead of RunWeb, because the callback has to look at the runtime
    // at the very moment of completion. A check after Settle could not tell whether the stage had
    // finished too early.
    LoadMetadataForAOTAssembliesFromWeb(L().Boot(), [&] {
        ++webDone;
        allHandedOverAtCompletion = std::all_of(names.begin(), names.end(),
                                                [&](const std::string& n) { return runtime->HasMetadata(n); });
    });
    // No frame has been stepped yet, so the three requests must have gone out inside the call.
    ASSERT_EQ(Requests().size(), 3u);
    Settle();
    // A few frames more give a wrongly repeated completion the chance to show.
    Step(3);

    EXPECT_EQ(webDone, 1);
    EXPECT_TRUE(allHandedOverAtCompletion);
    // All three were started in one pass, before any of them completed.
    std::int64_t firstCompletion = Requests()[0]->frameCompleted;
    for (const auto& r : Requests()) {
        EXPECT_EQ(r->frameStarted, Requests()[0]->frameStarted);
        firstCompletion = std::min(firstCompletion, r->frameCompleted);
    }
    // Even the earliest completion falls in a later frame than the shared start.
    EXPECT_LT(Requests()[0]->frameStarted, firstCompletion);
    // The slowest one completes the stage, whatever its place in the list.
    const auto slowest = std::max_element(GetParam().delaysMs.begin(), GetParam().delaysMs.end()) -
                         GetParam().delaysMs.begin();
    const auto& last = *std::max_element(Requests().begin(), Requests().end(),
                                         [](const auto& a, const auto& b) { return a->completionOrder < b->completionOrder; });
    // The request that completed last must be the one with the longest delay. In "MiddleLast" the
    // delays are 0, 400 and 100, so it is the second.
    EXPECT_EQ(last, Requests()[static_cast<std::size_t>(slowest)]);
    EXPECT_EQ(log.Count("LoadMetadataForAOTAssemblyFromWeb Finish"), 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, ConcurrentDownloadTest,
                         ::testing::Values(DelayCase{"Reversed", {400, 200, 0}},
                                           DelayCase{"FirstLast", {400, 0, 0}},
                                           DelayCase{"MiddleLast", {0, 400, 100}}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- the package stage ----

TEST_F(AotMetadataTest, ThePackageStageKeepsTheJniModuleAndDropsWhatTheWebStageOwns) {
    L().hotUpdateData.version = "1.1";
    // The local list names one image twice and one that the web stage owns. Only System.Core.dll
    // is left of it, once, behind the JNI module that the stage puts first.
    L().hotUpdateData.aotLocalDlls = Strings{"System.Core.dll", kSystem, "System.Core.dll"};
    L().hotUpdateData.aotWebDlls = Strings{kSystem};
    // System.dll is left out of the package, so asking for it would end the sequence instead of
    // passing unnoticed.
    for (const char* name : {kJni, "System.Core.dll"}) {
        L().md5[std::string(name) + ".bytes"] = Md5Hex(MetaImage(name));
        PutPackage(FileName(name), MetaImage(name));
    }
    RunPackage();
    EXPECT_EQ(PercentText(), "20%");
    Settle();

    EXPECT_EQ(Urls(), (Strings{PackagePath(FileName(kJni)), PackagePath(FileName("System.Core.dll"))}));
    EXPECT_EQ(packageDone, 1);
    EXPECT_TRUE(runtime->HasMetadata(kJni));
    EXPECT_FALSE(runtime->HasMetadata(kSystem));
    EXPECT_TRUE(log.Contains("LoadMetadataForAOTAssembly StreamingAssetsPath:VelmAndroidJni.dll. mode:SuperSet ret:OK"));
    EXPECT_EQ(log.Count("LoadMetadataForAOTAssembly Finish"), 1);
    EXPECT_EQ(L().aotMetaAssemblyCacheFiles, (Strings{"VelmAndroidJni.dll.bytes", "System.Core.dll.bytes"}));

    // Run again: everything was handed over, so it completes inside the call.
    RunPackage();
    // Checked right after the call, with no frame stepped, and the request count below stays at
    // two.
    EXPECT_EQ(packageDone, 2);
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(AotMetadataTest, ThePackageStageWithOnlyTheJniModuleOwnedByTheWebHasNothingToDo) {
    L().hotUpdateData.version = "1.1";
    // The web list claims the one module the package stage would add by itself, so nothing
    // remains. The stage then completes inside the call without touching the status text.
    L().hotUpdateData.aotWebDlls = Strings{kJni};
    RunPackage();
    EXPECT_EQ(packageDone, 1);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(StatusText(), "");
}

TEST_F(AotMetadataTest, AMissingPackageImageEndsTheSequence) {
    L().hotUpdateData.version = "1.1";
    RunPackage();
    Settle();
    EXPECT_EQ(packageDone, 0);
    // No digest is listed for the module, so its place in the name is empty. The request is still
    // made, and its failure keeps the stage from completing.
    EXPECT_EQ(Urls(), Strings{PackagePath("1.1_VelmAndroidJni.dll_.bytes")});
    EXPECT_EQ(log.Errors().size(), 1u);
}

// A refusal by the runtime does not stop the stage: it completes, and the refused image still
// joins the cache list. No digests are listed here either, yet the package images are handed over,
// while the web stage turns down a download without one.
TEST_F(AotMetadataTest, ARuntimeRefusalIsOnlyLogged) {
    L().hotUpdateData.version = "1.1";
    L().hotUpdateData.aotLocalDlls = Strings{"Game.Unknown.dll"};
    PutPackage("1.1_VelmAndroidJni.dll_.bytes", MetaImage(kJni));
    PutPackage("1.1_Game.Unknown.dll_.bytes", MetaImage("Game.Unknown.dll"));
    RunPackage();
    Settle();
    EXPECT_EQ(packageDone, 1);
    EXPECT_TRUE(log.Contains("LoadMetadataForAOTAssembly StreamingAssetsPath:Game.Unknown.dll. mode:SuperSet ret:UNKNOWN_ASSEMBLY"));
    EXPECT_EQ(L().aotMetaAssemblyCacheFiles.back(), "Game.Unknown.dll.bytes");
}

TEST_F(AotMetadataTest, ANameThatWouldLeaveTheDataFolderIsRefused) {
    L().hotUpdateData.version = "1.1";
    L().hotUpdateData.aotWebDlls = Strings{"../../etc/x.dll"};
    // The stored version equals the configured one, so the cache may be used and the name would
    // reach the data folder. It has to be refused before any request is made, with one error and
    // no completion.
    settings->SetString("aotversion", "1.1");
    RunWeb();
    Settle();
    EXPECT_EQ(webDone, 0);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(log.Errors().size(), 1u);
}

// ---- thousands of images: the passes work a slice a frame ----

// Every entry of a pass gets a frame of its own, so a handful of images shows what
// thousands do within the usual slice.
class SlicedPassTest : public AotMetadataTest {
protected:
    // The budget is static and shared by all passes. At zero, a single entry uses up the slice and
    // the next one waits for another frame.
    SlicedPassTest() { FrameSlice::budget = std::chrono::microseconds(0); }
    // Without this, the tests that run afterwards would keep the zero budget.
    ~SlicedPassTest() override { FrameSlice::budget = kUsualBudget; }

    void ConfigureOnServer(const Strings& names) {
        Configure("1.1", names);
        for (const std::string& name : names) PutServer(FileName(name), MetaImage(name));
    }
    // Gives "Meta0.dll", "Meta1.dll" and so on, which the fixture's runtime does not know as
    // assemblies.
    static Strings Names(int count) {
        Strings names;
        for (int i = 0; i < count; ++i) names.push_back("Meta" + std::to_string(i) + ".dll");
        return names;
    }
    // The stage's own lines, in the order logged: what it starts, hands over, finishes.
    Strings StageLines() const {
        Strings lines;
        // Both patterns are tested as prefixes. Lines that begin with
        // "LoadMetadataForAOTAssembliesFromWeb" do not match, so a rejected cached copy would not
        // show up here.
        for (const std::string& line : log.Messages())
            if (line.rfind("加载Aot:", 0) == 0 || line.rfind("LoadMetadataForAOTAssemblyFromWeb", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // Members are initialised before the constructor's body runs, so this saves the budget before
    // it is set to zero.
    const std::chrono::microseconds kUsualBudget = FrameSlice::budget;
};

TEST_F(SlicedPassTest, TheStageStartsInListOrderAndHandsOverOnlyOnceEveryEntryIsStarted) {
    const Strings names = Names(6);
    ConfigureOnServer(names);
    RunWeb();
    // The first slice ran inside the call; the others follow, a frame each.
    EXPECT_LT(Requests().size(), names.size());
    Settle();

    // Fatal, as the checks below depend on a finished stage and index one request for each name.
    ASSERT_EQ(webDone, 1);
    ASSERT_EQ(Requests().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_NE(Requests()[i]->url.find(FileName(names[i])), std::string::npos) << Requests()[i]->url;
    // As when the pass ran in one go: every start line in list order, then a hand-over
    // of each (in the order they finished), then the finish.
    const Strings lines = StageLines();
    // Six names make 13 lines: six starts, six hand-overs and one finish.
    ASSERT_EQ(lines.size(), 2 * names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(lines[i], "加载Aot:" + FileName(names[i]));
    Strings handedOver(lines.begin() + static_cast<std::ptrdiff_t>(names.size()), lines.end() - 1);
    // The runtime knows none of these assemblies, and says so; that is only logged.
    Strings expected;
    for (const std::string& name : names)
        expected.push_back("LoadMetadataForAOTAssemblyFromWeb:" + name + ". mode:SuperSet ret:UNKNOWN_ASSEMBLY");
    // Downloads may finish in any order, so both lists are sorted before they are compared; the
    // order of the starts was checked above.
    std::sort(handedOver.begin(), handedOver.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(handedOver, expected);
    EXPECT_EQ(lines.back(), "LoadMetadataForAOTAssemblyFromWeb Finish  .hotUpdateData.version:1.1 .aotversion:1.1");
    EXPECT_EQ(settings->GetString("aotversion"), "1.1");
    for (const std::string& name : names) EXPECT_TRUE(Cached(FileName(name))) << name;
}

TEST_F(SlicedPassTest, StoppedInTheMiddleOfThePassTheStageStartsStoresAndLogsNothingMore) {
    const Strings names = Names(8);
    ConfigureOnServer(names);
    RunWeb();
    // Until some are started and the first have had the time to arrive.
    ASSERT_TRUE(StepUntil([&] { return Requests().size() >= 3; }));
    ASSERT_LT(Requests().size(), names.size());
    // Stops the stage while some entries are requested and others are not yet reached. What has
    // been counted and logged by now must stay as it is.
    L().StopAllCoroutines();
    const std::size_t started = Requests().size();
    const Strings linesAtStop = StageLines();
    // Gives requests already under way the time to arrive, so that a late store or hand-over would
    // be seen.
    StepFor(std::chrono::milliseconds(200));

    EXPECT_EQ(Requests().size(), started);
    EXPECT_EQ(StageLines(), linesAtStop);
    // Hand-overs wait until the whole list has been started, so a stop inside the pass must come
    // before the first of them.
    for (const std::string& line : linesAtStop) EXPECT_EQ(line.find("ret:"), std::string::npos) << line;
    // Looks only at the entries that were not started; nothing is claimed here about those already
    // under way.
    for (std::size_t i = started; i < names.size(); ++i) EXPECT_FALSE(Cached(FileName(names[i]))) << names[i];
    EXPECT_EQ(webDone, 0);
    EXPECT_EQ(settings->GetString("aotversion"), "");
    EXPECT_FALSE(L().Boot().AotImageHandedOver(names.back() + ".bytes"));
}

TEST_F(SlicedPassTest, RequestsMadeAheadGoOutInListOrderAndTheStageTakesThemAfterThePass) {
    const Strings names = Names(5);
    ConfigureOnServer(names);
    BootContext& boot = L().Boot();
    boot.Start(AskAheadAfterPatchIndex(boot));
    // With the zero budget the first slice cannot cover five names, so the pass is still running
    // when Start returns.
    EXPECT_TRUE(boot.askingAhead);
    // Called while the pass still asks: the stage starts nothing of its own before it ends.
    RunWeb();
    EXPECT_EQ(StageLines(), Strings{});
    Settle();

    EXPECT_FALSE(boot.askingAhead);
    // The stage waits for the pass to end and then takes over its requests, so five names still
    // make five requests and not ten.
    ASSERT_EQ(webDone, 1);
    // Each image asked once, ahead, in list order, and taken by the stage.
    ASSERT_EQ(Requests().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_NE(Requests()[i]->url.find(FileName(names[i])), std::string::npos) << Requests()[i]->url;
        EXPECT_TRUE(boot.AotImageHandedOver(names[i] + ".bytes")) << names[i];
    }
    // A request left waiting would be one that the stage never took.
    EXPECT_TRUE(boot.fetches.Ahead().Waiting().empty());
}

TEST_F(SlicedPassTest, AHaltInTheMiddleOfThePassAsksNothingMore) {
    const Strings names = Names(6);
    ConfigureOnServer(names);
    BootContext& boot = L().Boot();
    boot.Start(AskAheadAfterPatchIndex(boot));
    ASSERT_TRUE(StepUntil([&] { return Requests().size() >= 2; }));
    ASSERT_LT(Requests().size(), names.size());
    // Ends the sequence with at least two images asked for and others still to come. The pass has
    // to stop, and the requests waiting for the stage have to be dropped.
    boot.EndSequence();
    const std::size_t asked = Requests().size();
    StepFor(std::chrono::milliseconds(200));

    EXPECT_EQ(Requests().size(), asked);
    EXPECT_FALSE(boot.askingAhead);
    EXPECT_TRUE(boot.fetches.Ahead().Waiting().empty());
    // Covers the images already asked for too: after the halt, even those that arrive are not
    // stored.
    for (const std::string& name : names) EXPECT_FALSE(Cached(FileName(name))) << name;
    EXPECT_TRUE(log.Messages().empty());
}

}  // namespace
}  // namespace bs::test
