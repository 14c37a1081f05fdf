// Code loading against a loopback content server and real package and data folders,
// with the Lua hot-update runtime.
#include <gtest/gtest.h>

#include <ostream>

#include "backends/lua/script_component.h"
#include "platform/game_object.h"
#include "platform/scene.h"
#include "tests/boot/hot_update_fixture.h"
#include "tests/support/gzip/gzip_writer.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

// Exercises the loader's code loading from the choice of source to running a loaded class. Tests
// fill hotUpdateData and the md5 map directly, place files in the package, cache or server folder,
// call Load and step with Settle until no coroutine remains. They then compare the sources asked,
// the result codes, the stored version keys, the log and the runtime's assemblies. Result 0 means
// the request succeeded and 1 that it stopped at a failure. The last test runs the whole boot
// sequence instead, from the configuration onwards.
constexpr const char* kGame = "Game.dll";

// A chunk that defines one class; its bytes differ by the marker, so two copies of the
// "same" assembly can be told apart.
Bytes GameChunk(const std::string& marker = "good") {
    // The returned table maps class names to classes, which is what Defines("Game") is asked about
    // later.
    return ToBytes("local Game = {}\nfunction Game:Marker() return '" + marker + "' end\nreturn { Game = Game }\n");
}

class HotfixCodeTest : public HotUpdateFixture {
protected:
    // Lists `names` in hotfixDlls at `version`, each with the manifest digest of `bytes`.
    void Configure(const std::string& version, const Strings& names, const Bytes& bytes = GameChunk()) {
        L().hotUpdateData.version = version;
        L().hotUpdateData.hotfixDlls = names;
        // Manifest keys carry ".bytes" after the assembly name. Every name gets the same digest,
        // so a test whose assemblies differ in content overwrites the entries afterwards.
        for (const std::string& name : names) L().md5[name + ".bytes"] = Md5Hex(bytes);
    }
    // The digest is part of the file name, so `bytes` must be what Configure was given; otherwise
    // the file lies under a name the loader never asks for.
    std::string FileName(const std::string& version, const std::string& name, const Bytes& bytes = GameChunk()) {
        return VersionedFileName(version, name, Md5Hex(bytes));
    }

    // Starts a request whose results land in `results`.
    void Load(const std::string& overrideName = "") {
        // Results are appended, so a test that calls Load twice expects two entries. An empty
        // override loads the list in hotfixDlls.
        L().LoadAssemblyCSharps([this](std::int32_t r) { results.push_back(r); }, overrideName);
    }
    bool Loaded(const std::string& name) { return L().Boot().hotUpdateAss.contains(name); }

    std::vector<std::int32_t> results;
};

// ---- the source choice ----

struct CodeSourceCase {
    const char* label;
    const char* version;
    // The version key stored before the load; an empty string means that none is written.
    const char* storedKey;
    bool cachedCopy;
    bool cachedCopyCorrupt;
    std::vector<Source> expected;
    const char* keyAfter;
};
// Makes a failing case print its label instead of the raw bytes of the struct.
void PrintTo(const CodeSourceCase& c, std::ostream* os) { *os << c.label; }

class CodeSourceTest : public HotfixCodeTest, public ::testing::WithParamInterface<CodeSourceCase> {};

TEST_P(CodeSourceTest, LoadsFromTheFirstSourceTheVersionsAllow) {
    const CodeSourceCase& c = GetParam();
    Configure(c.version, {kGame});
    // Tests the first character, so an empty storedKey leaves the setting absent instead of
    // storing an empty text.
    if (*c.storedKey) settings->SetString("assemblyversionGame.dll.bytes", c.storedKey);
    const std::string file = FileName(c.version, kGame);
    // Package and server both hold a good copy in every case, so the source seen follows from the
    // versions and the cache, not from which file happens to exist.
    PutPackage(file, GameChunk());
    PutServer(file, GameChunk());
    // The corrupt copy lies under the right file name, so only its digest tells it apart.
    if (c.cachedCopy) PutCache(file, c.cachedCopyCorrupt ? GameChunk("tampered") : GameChunk());

    Load();
    Settle();

    EXPECT_EQ(Sources(), c.expected);
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    ASSERT_TRUE(Loaded(kGame));
    EXPECT_TRUE(runtime->FindAssembly(kGame)->Defines("Game"));
    EXPECT_EQ(settings->GetString("assemblyversionGame.dll.bytes"), c.keyAfter);
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 1);
    EXPECT_TRUE(log.Errors().empty());
    // A download must also leave its bytes in the data folder, replacing a corrupt copy if there
    // was one.
    if (c.expected.back() == Source::Server) {
        EXPECT_EQ(CachedCopy(file), GameChunk());
    }
}

// The fixture's application version is 1.0.0. A configured 1.0.0 reads the package even when a
// matching cached copy exists. For 1.1 the stored key decides: key 1.1 with the file present reads
// the cache, key 1.0 goes to the server although the file is there, and key 1.1 without the file
// goes to the server with no cache request first.
INSTANTIATE_TEST_SUITE_P(
    Precedence, CodeSourceTest,
    ::testing::Values(
        CodeSourceCase{"ShippedVersionBeatsATrustedCache", "1.0.0", "1.0.0", true, false, {Source::Package}, "1.0.0"},
        CodeSourceCase{"ShippedVersionWritesAnEmptyKey", "1.0.0", "", false, false, {Source::Package}, "1.0.0"},
        CodeSourceCase{"TrustedCacheWithTheFile", "1.1", "1.1", true, false, {Source::Cache}, "1.1"},
        CodeSourceCase{"TrustedCacheWithoutTheFile", "1.1", "1.1", false, false, {Source::Server}, "1.1"},
        CodeSourceCase{"CacheOfAnotherVersion", "1.1", "1.0", true, false, {Source::Server}, "1.1"},
        CodeSourceCase{"TamperedCachedCopyIsDownloadedAgain", "1.1", "1.1", true, true, {Source::Cache, Source::Server},
                   "1.1"}),
    [](const auto& info) { return std::string(info.param.label); });

// A packed cached copy is unpacked as it is read; what cannot stand is downloaded again.
struct PackedCopyCase {
    const char* label;
    // A plain function pointer, so the lambdas in the table below must not capture anything.
    Bytes (*copy)(const Bytes& chunk);
    std::vector<Source> expected;
};
void PrintTo(const PackedCopyCase& c, std::ostream* os) { *os << c.label; }

class PackedCachedCopyTest : public HotfixCodeTest, public ::testing::WithParamInterface<PackedCopyCase> {};

TEST_P(PackedCachedCopyTest, IsUnpackedWhileReadOrDownloadedAgain) {
    // Large enough to arrive in many pieces.
    std::string text = "local Game = {}\nfunction Game:Marker() return 'packed' end\n";
    // These Lua comment lines add 268,890 bytes: 9 fixed characters for each of 20,000 lines plus
    // 88,890 digits.
    for (int i = 0; i < 20000; ++i) text += "-- line " + std::to_string(i) + "\n";
    const Bytes chunk = ToBytes(text + "return { Game = Game }\n");
    // The manifest digest is that of the unpacked chunk, although the files on the server and in
    // the cache are gzip data.
    Configure("1.1", {kGame}, chunk);
    L().hotUpdateData.isCompress = true;
    settings->SetString("assemblyversionGame.dll.bytes", "1.1");
    const std::string file = FileName("1.1", kGame, chunk);
    PutServer(file, Gzip(chunk));
    PutCache(file, GetParam().copy(chunk));
    Load();
    Settle();
    EXPECT_EQ(Sources(), GetParam().expected);
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_TRUE(Loaded(kGame));
    EXPECT_TRUE(log.Errors().empty());
    // The cache keeps the packed form. After a fallback this equality also shows that the bad copy
    // was replaced by the server's file.
    EXPECT_EQ(CachedCopy(file), Gzip(chunk));
}

// Sound is the one case that stays with the cache. CutShort breaks the gzip stream, OtherContent
// unpacks well but has another digest, and NotPacked holds the right chunk without the gzip
// wrapping that isCompress calls for.
INSTANTIATE_TEST_SUITE_P(
    Copies, PackedCachedCopyTest,
    ::testing::Values(
        PackedCopyCase{"Sound", [](const Bytes& chunk) { return Gzip(chunk); }, {Source::Cache}},
        PackedCopyCase{"CutShort",
                       [](const Bytes& chunk) {
                           Bytes packed = Gzip(chunk);
                           // Half of the stream is gone, including the trailer with its checksum
                           // and length, so unpacking cannot finish properly.
                           packed.resize(packed.size() / 2);
                           return packed;
                       },
                       {Source::Cache, Source::Server}},
        PackedCopyCase{"OtherContent", [](const Bytes& chunk) {
                           Bytes other = chunk;
                           // One extra newline keeps the Lua valid and changes the digest.
                           other.push_back('\n');
                           return Gzip(other);
                       },
                       {Source::Cache, Source::Server}},
        PackedCopyCase{"NotPacked", [](const Bytes& chunk) { return chunk; }, {Source::Cache, Source::Server}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HotfixCodeTest, LogsTheDecisionAndTheVersionKeyOfAShippedAssembly) {
    Configure("1.0.0", {kGame});
    const std::string file = FileName("1.0.0", kGame);
    PutPackage(file, GameChunk());
    Load();
    // Read before any frame is stepped, so the status text and percentage must be set inside the
    // Load call.
    EXPECT_EQ(StatusText(), "加载代码...");
    EXPECT_EQ(PercentText(), "30%");
    Settle();
    EXPECT_TRUE(log.Contains("Name:Game.dll Version:1.0.0. application version:1.0.0 .assemblyName:Game.dll"
                             " .prefabket_all:assemblyversionGame.dll.bytes .cache:False .md5:" +
                             Md5Hex(GameChunk())));
    EXPECT_TRUE(log.Contains("LoadStreamingAssetsPath Success AssemblyVersionName:assemblyversionGame.dll.bytes"
                             "   assemblyVersion:"));
    // The logged path is the package folder's, since the configured version equals the
    // application's.
    EXPECT_TRUE(log.Contains("缓存streamingAssetsPath中加载assembly：" + PackagePath(file)));
}

TEST_F(HotfixCodeTest, ADownloadLogsTheKeyItWrote) {
    Configure("1.1", {kGame});
    PutServer(FileName("1.1", kGame), GameChunk());
    Load();
    Settle();
    EXPECT_TRUE(log.Contains("加载assembly:" + FileName("1.1", kGame)));
    EXPECT_TRUE(log.Contains(
        "LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionGame.dll.bytes   assemblyVersion:1.1"));
    // Version 1.1 is not the shipped one and no key is stored, so the server is the only source
    // asked.
    EXPECT_EQ(RequestPaths(), Strings{"/HotUpdate/" + FileName("1.1", kGame)});
}

// ---- the main assembly ----

TEST_F(HotfixCodeTest, TheMainAssemblyIsNamedByMainversionAndTestedAgainstMainversionmd5) {
    const std::string main = "Game.MainCode.dll";
    const Bytes chunk = GameChunk("main");
    L().hotUpdateData.version = "1.1";
    // The main assembly takes 2.0 from here for its file name and its stored key, in place of the
    // general version 1.1.
    L().hotUpdateData.mainversion = "2.0";
    L().hotUpdateData.mainversionmd5 = Md5Hex(chunk);
    L().hotUpdateData.hotfixDlls = Strings{main};
    // The manifest's digest names the file, but the main assembly is not tested against it.
    const std::string manifestDigest(32, 'a');
    L().md5[main + ".bytes"] = manifestDigest;
    const std::string file = VersionedFileName("2.0", main, manifestDigest);
    PutServer(file, chunk);

    Load();
    Settle();
    EXPECT_EQ(RequestPaths(), Strings{"/HotUpdate/" + file});
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(settings->GetString("assemblyversionGame.MainCode.dll.bytes"), "2.0");
}

TEST_F(HotfixCodeTest, ATrustedCachedMainAssemblyIsCheckedAgainstMainversionmd5) {
    const std::string main = "Game.MainCode.dll";
    const Bytes chunk = GameChunk("main");
    L().hotUpdateData.version = "1.1";
    L().hotUpdateData.mainversion = "2.0";
    L().hotUpdateData.mainversionmd5 = Md5Hex(chunk);
    L().hotUpdateData.hotfixDlls = Strings{main};
    L().md5[main + ".bytes"] = std::string(32, 'a');
    // The key has to equal mainversion, not version, for the cached copy to be used.
    settings->SetString("assemblyversionGame.MainCode.dll.bytes", "2.0");
    PutCache(VersionedFileName("2.0", main, std::string(32, 'a')), chunk);

    Load();
    Settle();
    // A test against the manifest digest would have rejected the copy and added a server request
    // here.
    EXPECT_EQ(Sources(), std::vector<Source>{Source::Cache});
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_TRUE(log.Contains(".cache:True"));
}

// ---- failures ----

TEST_F(HotfixCodeTest, AMissingManifestEntryFailsTheDownloadAndKeepsTheKey) {
    L().hotUpdateData.version = "1.1";
    L().hotUpdateData.hotfixDlls = Strings{kGame};
    settings->SetString("assemblyversionGame.dll.bytes", "1.0");
    // With no manifest entry the digest part of the name is empty. The file is served under that
    // name, so the fetch works and the failure comes from the digest test.
    PutServer("1.1_Game.dll_.bytes", GameChunk());
    Load();
    Settle();
    EXPECT_EQ(RequestPaths(), Strings{"/HotUpdate/1.1_Game.dll_.bytes"});
    EXPECT_EQ(results, std::vector<std::int32_t>{1});
    // The expected digest prints as nothing between "TargetMD5:" and "  url:". The logged address
    // has a double slash because the base already ends in one, while the path requested has a
    // single slash.
    EXPECT_EQ(log.Errors(), Strings{"LoadAssemblyCSharp Error Name:1.1_Game.dll_.bytes  MD5: " + Md5Hex(GameChunk()) +
                                    " TargetMD5:  url: " + server.BaseUrl() + "/HotUpdate/1.1_Game.dll_.bytes"});
    // The downloaded file stays in the data folder, but the key still says 1.0, so the copy does
    // not count as the cached 1.1.
    EXPECT_EQ(settings->GetString("assemblyversionGame.dll.bytes"), "1.0");
    EXPECT_TRUE(Cached("1.1_Game.dll_.bytes"));
    EXPECT_FALSE(Loaded(kGame));
    // A name that failed stays in the list of assemblies to load.
    EXPECT_EQ(L().loadAssemblyCSharpFiles, Strings{kGame});
}

TEST_F(HotfixCodeTest, AChunkTheRuntimeCannotLoadGivesOneAndIsLogged) {
    const Bytes broken = ToBytes("local Game = {\nreturn Game");
    // The text the runtime gives when it loads the chunk itself, on this thread.
    std::string expected;
    try {
        runtime->LoadAssembly("Game.dll", broken);
    } catch (const Error& e) {
        expected = e.what();
    }
    // If the direct load did not throw, expected is still empty and the test ends here instead of
    // comparing against nothing.
    ASSERT_NE(expected.find("LoadAssembly Game.dll: Game.dll:2:"), std::string::npos) << expected;

    // Other.dll is listed but not served. A request for it would show up in the path count below.
    Configure("1.1", {kGame, "Other.dll"}, broken);
    PutServer(FileName("1.1", kGame, broken), broken);
    Load();
    Settle();
    EXPECT_EQ(results, std::vector<std::int32_t>{1});
    // Compiled on a worker, reported with the same text.
    EXPECT_EQ(log.Errors(), Strings{expected});
    EXPECT_FALSE(Loaded(kGame));
    // Nothing more is loaded for this request.
    EXPECT_EQ(RequestPaths().size(), 1u);
}

TEST_F(HotfixCodeTest, AFailedDigestInTheSecondOfThreeLoadsNothingAfterIt) {
    const Bytes second = GameChunk("second");
    const Bytes third = GameChunk("third");
    // Gives all three names the digest of the default chunk; the next two lines correct the second
    // and third.
    Configure("1.1", {"First.dll", "Second.dll", "Third.dll"});
    L().md5["Second.dll.bytes"] = Md5Hex(second);
    L().md5["Third.dll.bytes"] = Md5Hex(third);
    PutServer(FileName("1.1", "First.dll"), GameChunk());
    // Served under the name the manifest gives, with other bytes.
    PutServer(FileName("1.1", "Second.dll", second), GameChunk("tampered"));
    PutServer(FileName("1.1", "Third.dll", third), third);
    // An older key makes "kept as it was" distinguishable from "never written", which is what
    // Third.dll shows below.
    settings->SetString("assemblyversionSecond.dll.bytes", "1.0");
    Load();
    Settle();

    EXPECT_EQ(results, std::vector<std::int32_t>{1});
    EXPECT_TRUE(Loaded("First.dll"));
    EXPECT_FALSE(Loaded("Second.dll"));
    EXPECT_FALSE(Loaded("Third.dll"));
    EXPECT_EQ(runtime->FindAssembly("Third.dll"), nullptr);
    // The first assembly was complete before the second failed, so its key and its registration
    // stand; a failure does not undo earlier work.
    EXPECT_EQ(settings->GetString("assemblyversionFirst.dll.bytes"), "1.1");
    EXPECT_EQ(settings->GetString("assemblyversionSecond.dll.bytes"), "1.0");
    EXPECT_EQ(settings->GetString("assemblyversionThird.dll.bytes"), "");
    EXPECT_EQ(RequestPaths(), (Strings{"/HotUpdate/" + FileName("1.1", "First.dll"),
                                       "/HotUpdate/" + FileName("1.1", "Second.dll", second)}));
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 1);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0].rfind("LoadAssemblyCSharp Error Name:" + FileName("1.1", "Second.dll", second), 0), 0u);
    // First.dll has left the list, while the failed name and the one after it remain, in order.
    EXPECT_EQ(L().loadAssemblyCSharpFiles, (Strings{"Second.dll", "Third.dll"}));
}

TEST_F(HotfixCodeTest, StoppingDuringACompileLoadsNothingAndCallsNothing) {
    // Enough code that its compile on a worker spans frames.
    std::string text = "local Game = {}\n";
    for (int i = 0; i < 40000; ++i)
        text += "function Game:F" + std::to_string(i) + "(a, b) local t = {a, b, " + std::to_string(i) +
                "} return t[1] + #t end\n";
    const Bytes chunk = ToBytes(text + "return { Game = Game }\n");
    Configure("1.1", {kGame}, chunk);
    PutServer(FileName("1.1", kGame, chunk), chunk);
    Load();
    // The version key is written when the download passed its test, just before the
    // compile is handed to a worker.
    ASSERT_TRUE(StepUntil([this] {
        return log.Contains("LoadAssemblyCSharp Success") || !L().HasRoutines();
    }));
    // A worker's result is taken in a later frame than the one that started it.
    ASSERT_FALSE(log.Contains("LoadAssemblyCSharp Finish"));
    L().StopAllCoroutines();
    EXPECT_FALSE(L().HasRoutines());
    // One more frame gives a leftover compile result the chance to be taken up, which the checks
    // below would reveal.
    Step();
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(Loaded(kGame));
    EXPECT_EQ(runtime->FindAssembly(kGame), nullptr);

    // The abandoned compile leaves nothing behind: the next request loads the kept copy.
    Load();
    Settle();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_TRUE(runtime->FindAssembly(kGame)->Defines("Game"));
    // The count covers both requests, so a single line means that the stopped one never finished.
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 1);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(HotfixCodeTest, StoppingWhileTheTopLevelRunsInSlicesRegistersNothing) {
    // The top level runs until the test opens the gate, a slice a frame.
    bool open = false;
    int started = 0;
    // Counts how often the top level starts, which tells a run that is resumed from one begun
    // anew.
    runtime->Api().Module("Gate").Function("Started", [&started](ScriptCall&) { ++started; });
    // Reads `open` by reference at each call, so changing the variable in the test ends the Lua
    // loop.
    runtime->Api().Module("Gate").Function("Open", [&open](ScriptCall& call) { call.Return(ScriptValue(open)); });
    // The loop never yields by itself. Step can return while it spins only because the runtime
    // interrupts the chunk between slices.
    const Bytes chunk = ToBytes("Gate.Started()\nwhile not Gate.Open() do end\nreturn { Game = {} }\n");
    Configure("1.1", {kGame}, chunk);
    PutServer(FileName("1.1", kGame, chunk), chunk);
    Load();
    ASSERT_TRUE(StepUntil([&] { return started > 0 || !L().HasRoutines(); }));
    // The wait above also ends when the coroutine is gone, so this confirms that the chunk really
    // began.
    ASSERT_EQ(started, 1);
    // Frames go on while the top level runs.
    for (int i = 0; i < 3; ++i) Step();
    ASSERT_TRUE(L().HasRoutines());
    L().StopAllCoroutines();
    Step();
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(Loaded(kGame));
    EXPECT_EQ(runtime->FindAssembly(kGame), nullptr);
    EXPECT_FALSE(log.Contains("LoadAssemblyCSharp Finish"));

    // The name stays free: the next request runs the top level again, to its end.
    open = true;
    Load();
    Settle();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    // Two starts: the one that was stopped and the one that ran to its end.
    EXPECT_EQ(started, 2);
    EXPECT_TRUE(runtime->FindAssembly(kGame)->Defines("Game"));
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 1);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(HotfixCodeTest, APrecompiledChunkFromTheServerIsRefused) {
    // The runtime's own precompiled form of a chunk that would define the class: well
    // formed, correctly listed in the manifest, and still never loaded.
    std::string dumped;
    runtime->Api().Module("Compiler").Function("Keep", [&dumped](ScriptCall& call) { dumped = call.Text(1); });
    // Lua itself produces the binary form here: string.dump serialises the function and Keep hands
    // the bytes to the test.
    runtime->LoadAssembly("Compiler.dll",
                          ToBytes("Compiler.Keep(string.dump(function() return { Game = {} } end))"));
    ASSERT_FALSE(dumped.empty());
    const Bytes compiled = ToBytes(dumped);
    // The digest is that of the binary itself, so the refusal cannot come from the digest test.
    Configure("1.1", {kGame}, compiled);
    PutServer(FileName("1.1", kGame, compiled), compiled);
    Load();
    Settle();
    EXPECT_EQ(results, std::vector<std::int32_t>{1});
    ASSERT_EQ(log.Errors().size(), 1u);
    // Compares just the start of the message, leaving its remaining wording free.
    EXPECT_EQ(log.Errors()[0].rfind("LoadAssembly Game.dll: the assembly is a precompiled (binary) Lua chunk", 0), 0u)
        << log.Errors()[0];
    EXPECT_FALSE(Loaded(kGame));
    EXPECT_EQ(runtime->FindAssembly(kGame), nullptr);
}

TEST_F(HotfixCodeTest, AFailedFetchGivesOne) {
    // The manifest entry exists but no file is served, so the fetch itself fails and its
    // connection error is the single one logged.
    Configure("1.1", {kGame});
    Load();
    Settle();
    EXPECT_EQ(results, std::vector<std::int32_t>{1});
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0].rfind("connectError ", 0), 0u);
}

// ---- the encoded wrapping ----

struct EncodedCase {
    const char* label;
    // Length of the whole file. The wrapping takes 51 bytes, 33 in front and 18 behind, and what
    // remains is the image.
    std::size_t length;
    std::int32_t result;
};
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.label; }

class EncodedTest : public HotfixCodeTest, public ::testing::WithParamInterface<EncodedCase> {};

TEST_P(EncodedTest, KeepsTheBytesBetweenTheHeadAndTheTail) {
    // Wrapping that is not Lua, around a chunk that prints "ok": 9 bytes.
    const Bytes image = ToBytes("print'ok'");
    ASSERT_EQ(image.size(), 9u);
    Bytes file(GetParam().length, '@');
    // For 60 bytes, 60 - 51 = 9 image bytes go to offsets 33 to 41 and 18 filler bytes follow; for
    // 51 nothing is copied. The check comes first because the unsigned subtraction would wrap for
    // shorter files.
    if (file.size() >= 51) std::copy(image.begin(), image.begin() + static_cast<long>(file.size() - 51), file.begin() + 33);
    // The digest covers the wrapped file, so the short lengths do not fail through a mismatch with
    // the manifest.
    Configure("1.1", {kGame}, file);
    L().hotUpdateData.isEncode = true;
    PutServer(FileName("1.1", kGame, file), file);
    Load();
    Settle();
    EXPECT_EQ(results, std::vector<std::int32_t>{GetParam().result});
    // The 51-byte file leaves an empty chunk, which is valid Lua, so it counts as loaded although
    // it defines nothing.
    EXPECT_EQ(Loaded(kGame), GetParam().result == 0);
    // The print reaches the log only if the image was cut out exactly, since a stray filler
    // character would be a syntax error.
    if (GetParam().length == 60) {
        EXPECT_EQ(log.Count("ok"), 1);
    }
    EXPECT_EQ(log.Errors().size(), GetParam().result == 0 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, EncodedTest,
                         ::testing::Values(EncodedCase{"NineByteImage", 60, 0}, EncodedCase{"EmptyImage", 51, 0},
                                           EncodedCase{"ShorterThanTheWrapping", 50, 1},
                                           EncodedCase{"Empty", 0, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- requests ----

TEST_F(HotfixCodeTest, DuplicateNamesLoadOnceAndAssembliesLoadInListOrder) {
    const Bytes other = GameChunk("other");
    // Game.dll is listed twice on purpose; two requests and two finish lines are expected below,
    // not three.
    Configure("1.1", {kGame, "Other.dll", kGame});
    // Replaces the default chunk's digest that Configure entered for this name.
    L().md5["Other.dll.bytes"] = Md5Hex(other);
    PutServer(FileName("1.1", kGame), GameChunk());
    PutServer(FileName("1.1", "Other.dll", other), other);
    Load();
    Settle();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(RequestPaths(),
              (Strings{"/HotUpdate/" + FileName("1.1", kGame), "/HotUpdate/" + FileName("1.1", "Other.dll", other)}));
    // One at a time: the second fetch starts only after the first assembly loaded.
    EXPECT_GT(Requests()[1]->frameStarted, Requests()[0]->frameStarted);
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 2);
}

TEST_F(HotfixCodeTest, ARestartLoadsNothingTwice) {
    Configure("1.1", {kGame});
    PutServer(FileName("1.1", kGame), GameChunk());
    Load();
    Settle();
    ASSERT_EQ(results, std::vector<std::int32_t>{0});

    Load();
    // No frame was stepped since the second Load, so the answer came inside the call, and no
    // request was added.
    EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(Requests().size(), 1u);

    // An override naming a loaded assembly answers at once and forgets the stored callback.
    Load(kGame);
    EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_FALSE(L().loadAssemblyCSharpCallBack);
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 1);
}

TEST_F(HotfixCodeTest, NothingToLoadAnswersInsideTheCall) {
    L().hotUpdateData.version = "1.1";
    Load();
    // hotfixDlls is empty, so the callback fires at once with 0 and the loading text is never set.
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(StatusText(), "");
    EXPECT_TRUE(Requests().empty());
}

TEST_F(HotfixCodeTest, AnOverrideLoadsOneFurtherAssembly) {
    const Bytes extra = GameChunk("extra");
    L().hotUpdateData.version = "1.1";
    // Game.dll is listed but has neither a digest nor a served file. It stays unloaded because the
    // override stands in for the list instead of adding to it.
    L().hotUpdateData.hotfixDlls = Strings{kGame};
    L().md5["Extra.dll.bytes"] = Md5Hex(extra);
    PutServer(FileName("1.1", "Extra.dll", extra), extra);
    Load("Extra.dll");
    Settle();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_TRUE(Loaded("Extra.dll"));
    EXPECT_FALSE(Loaded(kGame));
}

TEST_F(HotfixCodeTest, ALoaderCreatedAgainUsesWhatTheRuntimeAlreadyHolds) {
    Configure("1.1", {kGame});
    PutServer(FileName("1.1", kGame), GameChunk());
    Load();
    Settle();
    // Kept for comparison with what the second loader finds for the same name.
    auto first = runtime->FindAssembly(kGame);

    DestroyImmediate(L().gameObject());
    LoadStartScene(StartSequence::Manually);
    Step();
    // The new loader starts with its own record and digest map, so the configuration must be
    // entered again.
    Configure("1.1", {kGame});
    settings->SetString("assemblyversionGame.dll.bytes", "1.1");
    Load();
    Settle();
    EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0}));
    // The same assembly object, not an equal second one: the runtime outlives the loader, and the
    // new loader takes over what it holds.
    EXPECT_EQ(L().Boot().hotUpdateAss.at(kGame), first);
    EXPECT_TRUE(log.Errors().empty());
}

// ---- a loaded class runs ----

TEST_F(HotfixCodeTest, ALoadedClassRunsAsAScriptComponentAndReachesTheLoadingScreen) {
    // The class reports through the log and changes the loading screen, so the test can follow
    // from outside how often its hooks ran and that its calls arrive.
    const Bytes chunk = ToBytes(R"(
local Game = {}
function Game:OnStarted()
    Log.Info("Game started on " .. self.gameObject.name)
    self.frames = 0
    UILoader.RefreshProgress(0.5, "进入游戏")
    UILoader.SetLockTips("维护中")
end
function Game:OnUpdate(dt)
    self.frames = self.frames + 1
    Log.Info("Game frame " .. self.frames)
    UILoader.progressValue = self.frames / 10
end
return { Game = Game }
)");
    Configure("1.1", {kGame}, chunk);
    PutServer(FileName("1.1", kGame, chunk), chunk);
    Load();
    Settle();
    ASSERT_EQ(results, std::vector<std::int32_t>{0});

    GameObject& object = GameObject::Create("GameRoot");
    // Binds the component to the assembly by name and to the class by its key in the table the
    // chunk returned.
    object.AddComponent<ScriptComponent>(kGame, "Game");
    Step();
    EXPECT_TRUE(log.Contains("Game started on GameRoot"));
    // The script passed the text without dots; the screen appends them.
    EXPECT_EQ(StatusText(), "进入游戏...");
    EXPECT_EQ(Screen()->lockTips, "维护中");
    Step(2);
    // The first Step already ran one update along with OnStarted, and Step(2) adds two, which
    // makes 3 and a progress of 3 / 10 = 0.3.
    EXPECT_EQ(log.Count("Game frame "), 3);
    EXPECT_FLOAT_EQ(Screen()->progressValue(), 0.3f);
    EXPECT_TRUE(log.Errors().empty());
}

// ---- the whole chain ----

class CodeChainTest : public ShellFixture {};

TEST_F(CodeChainTest, TheBootSequenceHandsOverMetadataAndLoadsTheCode) {
    const Bytes jni = MetaImage("VelmAndroidJni.dll");
    const Bytes system = MetaImage("System.dll");
    // The file name carries the application version 1.0.0, while the version 1.1 inside it names
    // the manifest and the files fetched after it.
    server.WriteFile("GameConf/hotUpdateConf_1.0.0.json",
                     R"({"version":"1.1","aotWebDlls":["System.dll"],"hotfixDlls":["Game.dll"]})");
    // The digests listed here must match those in the file names below, because the loader builds
    // each name from the manifest.
    server.WriteFile("HotUpdate/dll_1.1.json", "{\"System.dll.bytes\":\"" + Md5Hex(system) +
                                                   "\",\"VelmAndroidJni.dll.bytes\":\"" + Md5Hex(jni) +
                                                   "\",\"Game.dll.bytes\":\"" + Md5Hex(GameChunk()) + "\"}");
    server.WriteFile("HotUpdate/" + VersionedFileName("1.1", "System.dll", Md5Hex(system)), system);
    server.WriteFile("HotUpdate/" + VersionedFileName("1.1", kGame, Md5Hex(GameChunk())), GameChunk());
    // This image lies only in the package folder and System.dll only on the server, so the
    // sequence succeeds only if both metadata loads ran, each from its own place.
    PutFile(packageFolder.Path() / "Android" / VersionedFileName("1.1", "VelmAndroidJni.dll", Md5Hex(jni)), jni);

    LoadStartScene();
    SendPath(server.BaseUrl());
    ASSERT_TRUE(StepUntilHalted());

    EXPECT_TRUE(runtime->HasMetadata("System.dll"));
    EXPECT_TRUE(runtime->HasMetadata("VelmAndroidJni.dll"));
    EXPECT_TRUE(Loader()->Boot().hotUpdateAss.contains(kGame));
    // The metadata keeps a version key of its own, apart from the key stored for each assembly.
    EXPECT_EQ(settings->GetString("aotversion"), "1.1");
    EXPECT_EQ(settings->GetString("assemblyversionGame.dll.bytes"), "1.1");
    EXPECT_TRUE(log.Contains("LoadMetadataForAOTAssemblyFromWeb Finish"));
    EXPECT_TRUE(log.Contains("LoadMetadataForAOTAssembly Finish"));
    EXPECT_TRUE(log.Contains("LoadAssemblyCSharp Finish"));
    // Result 0 hands on to the game stage, which shows its own text; what it does with
    // the missing base bundle is its own business.
    EXPECT_EQ(StatusText(), "加载核心...");
    // Errors from the game stage are allowed here; those that name the metadata or assembly
    // loading are not.
    for (const std::string& error : log.Errors()) {
        EXPECT_EQ(error.find("LoadMetadataForAOT"), std::string::npos) << error;
        EXPECT_EQ(error.find("LoadAssembly"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace bs::test
