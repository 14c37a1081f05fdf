// Code compiled ahead of its turn, against a loopback content server, real package and
// data folders and the Lua runtime: the stage takes a compile made ahead only for
// exactly the bytes it has verified, runs nothing before its check, tells a compile's
// error at its turn and drops what it did not take when the boot halts or stops.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "backends/lua/script_component.h"
#include "boot/boot_context.h"
#include "boot/code_ahead.h"
#include "boot/hotfix_code.h"
#include "engine/trace.h"
#include "tests/boot/hot_update_fixture.h"

namespace bs::test {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kAheadGame = "Game.dll";

// A chunk whose top level says it ran (Probe.Ran) and whose class tells which copy it is.
// `padding` functions that only loading makes (their maker is never called) weigh it.
Bytes ProbeChunk(const std::string& marker, int padding = 0) {
    std::string text = "Probe.Ran('" + marker + "')\n";
    if (padding > 0) {
        text += "local function unused()\n  local t = {}\n";
        for (int i = 0; i < padding; ++i)
            text += "  t[" + std::to_string(i) + "] = function(a) return a + " + std::to_string(i) + " end\n";
        text += "  return t\nend\n";
    }
    return ToBytes(text + "local Game = {}\nfunction Game.Marker() return '" + marker +
                   "' end\nreturn { Game = Game }\n");
}

class CodeAheadTest : public HotUpdateFixture {
protected:
    CodeAheadTest() {
        runtime->Api().Module("Probe").Function("Ran", [this](ScriptCall& call) { ran.push_back(call.Text(1)); });
    }

    // Game.dll at 1.1 with the manifest's digest of `listed`, trusted in the data folder
    // (which holds `cached` under the manifest's name) and served as `listed`.
    void Configure(const Bytes& listed, const Bytes& cached) {
        L().hotUpdateData.version = "1.1";
        L().hotUpdateData.hotfixDlls = Strings{kAheadGame};
        L().md5[std::string(kAheadGame) + ".bytes"] = Md5Hex(listed);
        settings->SetString("assemblyversionGame.dll.bytes", "1.1");
        file = VersionedFileName("1.1", kAheadGame, Md5Hex(listed));
        PutCache(file, cached);
        PutServer(file, listed);
    }

    // What the boot asks ahead once the manifest is in, until the compile is done.
    std::shared_ptr<CompiledAhead> CompileAheadNow() {
        AskCodeAhead(L().Boot());
        auto it = L().Boot().compiledAhead.find(kAheadGame);
        if (it == L().Boot().compiledAhead.end()) return nullptr;
        std::shared_ptr<CompiledAhead> ahead = it->second;
        EXPECT_TRUE(StepUntil([&] { return ahead->compiled.IsDone(); }));
        return ahead;
    }

    void Load() {
        L().LoadAssemblyCSharps([this](std::int32_t r) { results.push_back(r); });
        Settle();
    }

    // Steps until what was compiled ahead is loaded into the game's state as well.
    bool StepUntilLoadedAhead() {
        return StepUntil([&] { return L().Boot().loadedAhead.count(kAheadGame) != 0; });
    }

    // The game state's heap once its garbage is collected.
    std::int64_t LiveHeap() {
        runtime->CollectGarbage();
        return runtime->HeapBytes();
    }

    std::string file;
    std::vector<std::string> ran;
    std::vector<std::int32_t> results;
};

TEST_F(CodeAheadTest, TheStageTakesTheCompileOfTheCopyItVerified) {
    const Bytes good = ProbeChunk("good");
    Configure(good, good);
    const std::shared_ptr<CompiledAhead> ahead = CompileAheadNow();
    ASSERT_TRUE(ahead);
    ASSERT_TRUE(ahead->chunk);
    // Compiled, never run, and nothing said of it.
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(log.Contains("LoadAssemblyCSharp"));
    EXPECT_FALSE(log.Contains(file));

    Load();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(Sources(), std::vector<Source>{Source::Cache});
    EXPECT_EQ(ran, Strings{"good"});
    EXPECT_FALSE(ahead->chunk) << "the stage compiled the copy again";
    EXPECT_TRUE(runtime->FindAssembly(kAheadGame)->Defines("Game"));
    EXPECT_EQ(settings->GetString("assemblyversionGame.dll.bytes"), "1.1");
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 1);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_TRUE(L().Boot().compiledAhead.empty());
}

// Before the manifest, the likely copy is the one the version key and the folder name:
// the manifest's own copy replaces a guess that was another digest's.
TEST_F(CodeAheadTest, TheLikelyCopyIsCompiledBeforeTheManifestAndReplacedWhenWrong) {
    const Bytes good = ProbeChunk("good");
    Configure(good, good);
    const Bytes older = ProbeChunk("older");
    PutCache(VersionedFileName("1.1", kAheadGame, Md5Hex(older)), older);
    // Of the two copies of 1.1, the guess is the newer one: make that the wrong one.
    std::filesystem::last_write_time(dataFolder.Path() / file,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    CompileLikelyCodeAhead(L().Boot());
    ASSERT_TRUE(StepUntil([&] { return L().Boot().compiledAhead.count(kAheadGame) != 0; }));
    const std::shared_ptr<CompiledAhead> guess = L().Boot().compiledAhead.at(kAheadGame);
    EXPECT_NE(guess->path.find(Md5Hex(older)), std::string::npos) << guess->path;
    // Loaded into the game's state too, and still never run.
    ASSERT_TRUE(StepUntilLoadedAhead());
    EXPECT_TRUE(ran.empty());

    const std::shared_ptr<CompiledAhead> exact = CompileAheadNow();
    ASSERT_TRUE(exact);
    EXPECT_NE(exact, guess);
    EXPECT_TRUE(guess->dropped);
    EXPECT_TRUE(!L().Boot().loadedAhead.contains(kAheadGame) || L().Boot().loadedAhead.at(kAheadGame)->from == exact)
        << "the guess's load is let go with it";
    Load();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(ran, Strings{"good"});
    EXPECT_FALSE(exact->chunk);
}

// At the boot's start only the version keys and the data folder are known: a copy is
// compiled when its key vouches for its version, and the manifest's naming it keeps it.
TEST_F(CodeAheadTest, AtTheStartTheVersionKeysChooseTheCopiesAndTheManifestKeepsThem) {
    const Bytes good = ProbeChunk("good");
    Configure(good, good);
    const Bytes other = ProbeChunk("other");
    // A key of another version, and a file no key names (a metadata image's, say).
    PutCache(VersionedFileName("1.0", "Other.dll", Md5Hex(other)), other);
    settings->SetString("assemblyversionOther.dll.bytes", "0.9");
    PutCache(VersionedFileName("1.1", "Meta.dll", Md5Hex(other)), other);
    CompileRememberedCodeAhead(L().Boot());
    ASSERT_TRUE(StepUntil([&] { return !L().HasRoutines(); }));
    ASSERT_EQ(L().Boot().compiledAhead.size(), 1u);
    const std::shared_ptr<CompiledAhead> remembered = L().Boot().compiledAhead.at(kAheadGame);
    EXPECT_FALSE(remembered->named);
    ASSERT_TRUE(StepUntil([&] { return remembered->compiled.IsDone(); }));

    EXPECT_EQ(CompileAheadNow(), remembered);
    EXPECT_TRUE(remembered->named);
    Load();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(ran, Strings{"good"});
    EXPECT_FALSE(remembered->chunk);
    EXPECT_TRUE(log.Errors().empty());
}

// What the stage verifies is what it reads at its turn: a copy damaged before its
// compile ahead, or changed after it, is never run; it is downloaded, and what runs
// is the download.
struct AheadChangedCopyCase {
    const char* label;
    bool changedAfterTheCompile;
    // The compile is loaded into the game's state before the stage's turn.
    bool loadedAhead;
};
void PrintTo(const AheadChangedCopyCase& c, std::ostream* os) { *os << c.label; }

class AheadChangedCopyTest : public CodeAheadTest, public ::testing::WithParamInterface<AheadChangedCopyCase> {};

TEST_P(AheadChangedCopyTest, IsNotRunAndIsDownloaded) {
    const Bytes good = ProbeChunk("good");
    const Bytes tampered = ProbeChunk("tampered");
    const bool after = GetParam().changedAfterTheCompile;
    Configure(good, after ? good : tampered);
    const std::shared_ptr<CompiledAhead> ahead = CompileAheadNow();
    ASSERT_TRUE(ahead);
    if (GetParam().loadedAhead) {
        ASSERT_TRUE(StepUntilLoadedAhead());
    }
    if (after) PutCache(file, tampered);

    Load();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(Sources(), (std::vector<Source>{Source::Cache, Source::Server}));
    EXPECT_EQ(log.Count("LoadAssemblyCSharp cached copy rejected:"), 1);
    EXPECT_EQ(ran, Strings{"good"});
    EXPECT_EQ(CachedCopy(file), good);
    EXPECT_TRUE(L().Boot().loadedAhead.empty());
    EXPECT_TRUE(log.Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Copies, AheadChangedCopyTest,
                         ::testing::Values(AheadChangedCopyCase{"DamagedBeforeTheCompile", false, false},
                                           AheadChangedCopyCase{"ChangedAfterTheCompile", true, false},
                                           AheadChangedCopyCase{"DamagedAndLoadedAhead", false, true},
                                           AheadChangedCopyCase{"ChangedAfterItWasLoadedAhead", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CodeAheadTest, ACompileErrorIsToldAtItsTurnInTheWordsOfACompileThen) {
    const Bytes broken = ToBytes("local Game = {\nreturn Game");
    std::string expected;
    try {
        runtime->LoadAssembly(kAheadGame, broken);
    } catch (const Error& e) {
        expected = e.what();
    }
    ASSERT_NE(expected.find("Game.dll:2:"), std::string::npos) << expected;
    Configure(broken, broken);
    const std::shared_ptr<CompiledAhead> ahead = CompileAheadNow();
    ASSERT_TRUE(ahead);
    ASSERT_TRUE(ahead->error);
    EXPECT_TRUE(log.Errors().empty()) << "told before its turn";

    Load();
    EXPECT_EQ(results, std::vector<std::int32_t>{1});
    EXPECT_EQ(log.Errors(), Strings{expected});
    EXPECT_FALSE(L().Boot().hotUpdateAss.contains(kAheadGame));
    EXPECT_EQ(Sources(), std::vector<Source>{Source::Cache});
}

// A halt or a stop drops what was compiled ahead, also while it compiles; the next
// request compiles at its turn as if nothing had been done ahead.
struct AheadDropCase {
    const char* label;
    void (*drop)(BootContext& boot);
};
void PrintTo(const AheadDropCase& c, std::ostream* os) { *os << c.label; }

class AheadDropTest : public CodeAheadTest, public ::testing::WithParamInterface<AheadDropCase> {};

TEST_P(AheadDropTest, DropsWhatWasCompiledAhead) {
    // Enough code that its compile ahead is still running when it is dropped, most times.
    std::string text = "Probe.Ran('big')\nlocal Game = {}\n";
    for (int i = 0; i < 40000; ++i)
        text += "function Game.F" + std::to_string(i) + "(a, b) local t = {a, b, " + std::to_string(i) +
                "} return t[1] + #t end\n";
    const Bytes big = ToBytes(text + "return { Game = Game }\n");
    Configure(big, big);
    AskCodeAhead(L().Boot());
    ASSERT_EQ(L().Boot().compiledAhead.count(kAheadGame), 1u);
    const std::shared_ptr<CompiledAhead> ahead = L().Boot().compiledAhead.at(kAheadGame);
    GetParam().drop(L().Boot());
    EXPECT_TRUE(L().Boot().compiledAhead.empty());
    EXPECT_TRUE(ahead->dropped);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(results.empty());

    Load();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(ran, Strings{"big"});
    EXPECT_TRUE(runtime->FindAssembly(kAheadGame)->Defines("Game"));
    EXPECT_TRUE(log.Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, AheadDropTest,
    ::testing::Values(AheadDropCase{"Halt", [](BootContext& boot) { boot.EndSequence(); }},
                      AheadDropCase{"Stop", [](BootContext& boot) { boot.StopAllFetches(); }}),
    [](const auto& info) { return std::string(info.param.label); });

// Once compiled, the chunk is loaded into the game's state while the boot waits; at its
// turn the stage runs that load, and loads nothing again.
TEST_F(CodeAheadTest, TheStageRunsTheChunkLoadedAheadAndOnlyAtItsTurn) {
    trace::Enable();
    const Bytes good = ProbeChunk("good");
    Configure(good, good);
    const std::shared_ptr<CompiledAhead> ahead = CompileAheadNow();
    ASSERT_TRUE(ahead);
    ASSERT_TRUE(StepUntilLoadedAhead());
    EXPECT_FALSE(ahead->chunk) << "the game's state holds it now";
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(runtime->FindAssembly(kAheadGame));
    EXPECT_FALSE(log.Contains("LoadAssemblyCSharp"));

    Load();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(Sources(), std::vector<Source>{Source::Cache});
    EXPECT_EQ(ran, Strings{"good"});
    EXPECT_TRUE(runtime->FindAssembly(kAheadGame)->Defines("Game"));
    EXPECT_EQ(log.Count("LoadAssemblyCSharp Finish"), 1);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_TRUE(L().Boot().loadedAhead.empty());
    const std::filesystem::path tracePath = dataFolder.Path() / "trace.json";
    trace::WriteJson(tracePath.string());
    const Bytes written = ReadFile(tracePath);
    const std::string timeline(written.begin(), written.end());
    EXPECT_NE(timeline.find("\"load ahead Game.dll\""), std::string::npos);
    EXPECT_EQ(timeline.find("\"load Game.dll\""), std::string::npos) << "loaded again at its turn";
    EXPECT_EQ(timeline.find("\"compile Game.dll\""), std::string::npos) << "compiled again at its turn";
}

// A chunk loaded ahead that no turn takes is let go unrun: nothing of it stays in the
// game's state, and the next request loads the copy as if nothing had been done ahead.
class LoadedAheadDropTest : public CodeAheadTest, public ::testing::WithParamInterface<AheadDropCase> {};

TEST_P(LoadedAheadDropTest, LeavesNothingInTheGameState) {
    const Bytes big = ProbeChunk("big", 3000);
    Configure(big, big);
    const std::int64_t before = LiveHeap();
    const std::shared_ptr<CompiledAhead> ahead = CompileAheadNow();
    ASSERT_TRUE(ahead);
    ASSERT_TRUE(StepUntilLoadedAhead());
    const std::int64_t loaded = LiveHeap() - before;
    ASSERT_GT(loaded, 100'000) << "the load ahead holds the chunk's functions";

    GetParam().drop(L().Boot());
    EXPECT_TRUE(L().Boot().loadedAhead.empty());
    EXPECT_TRUE(ahead->dropped);
    EXPECT_LT(LiveHeap() - before, loaded / 10);
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(runtime->FindAssembly(kAheadGame));

    Load();
    EXPECT_EQ(results, std::vector<std::int32_t>{0});
    EXPECT_EQ(ran, Strings{"big"});
    EXPECT_TRUE(runtime->FindAssembly(kAheadGame)->Defines("Game"));
    EXPECT_TRUE(log.Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LoadedAheadDropTest,
    ::testing::Values(AheadDropCase{"Halt", [](BootContext& boot) { boot.EndSequence(); }},
                      AheadDropCase{"Stop", [](BootContext& boot) { boot.StopAllFetches(); }},
                      AheadDropCase{"CancelAhead", [](BootContext& boot) { boot.fetches.CancelAhead(); }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace bs::test
