/*
 * Exercises how Lua chunks become named assemblies: a chunk runs at load, and the table it returns
 * supplies the classes registered under its name. Chunks travel by different routes: as text
 * through Load, compiled on another thread by Compile and run whole by LoadAssembly, or run in
 * slices by StartAssembly and Continue. The tests compare the routes by notes, class lists and
 * error texts, and check that a failed or dropped run leaves the name free. Scripts report through
 * Probe.Note; TakeNotes hands over the gathered notes and empties the list, so where it is called
 * decides which loads it covers.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <thread>

#include "tests/backends/lua/script_fixture.h"

namespace bs::test {
namespace {

using AssemblyLoading = ScriptFixture;

// A Lua table keeps no order for its string keys, so comparing with {Game, Helper} also holds
// ClassNames to a fixed order. The single note shows that the top level ran, and ran once.
TEST_F(AssemblyLoading, RegistersTheClassesTheChunkReturnsUnderTheAssemblyName) {
    auto assembly = Load("MainCode.dll", R"(
        local Game = {}
        function Game:OnStarted() end
        local Helper = {}
        Probe.Note("chunk ran")
        return { Game = Game, Helper = Helper }
    )");
    ASSERT_TRUE(assembly);
    EXPECT_EQ(assembly->Name(), "MainCode.dll");
    EXPECT_EQ(assembly->ClassNames(), (Strings{"Game", "Helper"}));
    EXPECT_EQ(runtime.FindAssembly("MainCode.dll"), assembly);
    EXPECT_EQ(TakeNotes(), (Strings{"chunk ran"}));
}

// A missing return counts as zero classes, while a returned value of the wrong type, such as 42 in
// the rejection cases, is an error.
TEST_F(AssemblyLoading, AChunkThatReturnsNothingIsALibraryWithoutClasses) {
    auto assembly = Load("Lib.dll", "local x = 1");
    EXPECT_TRUE(assembly->ClassNames().empty());
}

struct BadChunk {
    // Ends up in the test's name, where spaces become underscores, so two cases must still differ
    // after that change.
    const char* what;
    const char* source;
    const char* expected;  // part of the raised message
};

class AssemblyRejection : public ScriptFixture, public ::testing::WithParamInterface<BadChunk> {};

TEST_P(AssemblyRejection, RaisesWithTheScriptsMessageAndRegistersNothing) {
    const BadChunk& c = GetParam();
    try {
        Load("Broken.dll", c.source);
        // FAIL returns from the test at once, so the checks after the catch are reached only when
        // an Error was raised.
        FAIL() << "no error raised for " << c.what;
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("LoadAssembly Broken.dll: "), std::string::npos) << e.what();
    }
    EXPECT_EQ(runtime.FindAssembly("Broken.dll"), nullptr);
    EXPECT_TRUE(runtime.Assemblies().empty());
    // The name stays free: a corrected chunk loads under it.
    EXPECT_NO_THROW(Load("Broken.dll", "return { Fixed = {} }"));
}

// Gathers the failure text of three routes (direct, compiled then run whole, compiled then run in
// slices) and demands that they are equal. A syntax error already stops in Compile, while a chunk
// like "return 42" compiles and fails later, so the two kinds take different paths through the
// code below.
TEST_P(AssemblyRejection, CompiledOnAnotherThreadFailsWithTheSameText) {
    const BadChunk& c = GetParam();
    std::string direct;
    try {
        Load("Broken.dll", c.source);
    } catch (const Error& e) {
        direct = e.what();
    }
    // An empty text would mean that the chunk loaded after all, and the name would then be taken
    // for the routes that follow.
    ASSERT_FALSE(direct.empty()) << c.what;
    // Compiled off this thread, as the boot does; run (when it compiles) on this one.
    std::string compiled;
    // Stays empty when Compile throws, because the exception leaves before emplace is entered; the
    // later steps use that to tell a compile failure from a run failure.
    std::optional<CompiledChunk> chunk;
    // The catch has to sit inside the thread function, since an exception that leaves it ends the
    // process through std::terminate. Joining at once means that chunk and compiled are not
    // touched by two threads at a time.
    std::thread([&] {
        try {
            chunk.emplace(HotUpdateRuntime::Compile("Broken.dll", ToBytes(c.source)));
        } catch (const Error& e) {
            compiled = e.what();
        }
    }).join();
    // After a compile failure there is nothing to run, so this copy lets the sliced comparison
    // hold the compile message as well.
    std::string sliced = compiled;
    if (chunk) {
        try {
            // If this load did not raise, compiled would stay empty and differ from direct. A
            // failed run leaves both the name and the compiled chunk usable, which the sliced run
            // below relies on.
            runtime.LoadAssembly(*chunk);
        } catch (const Error& e) {
            compiled = e.what();
        }
        // Run a slice at a time, as the boot does, the failure reads the same.
        try {
            auto run = runtime.StartAssembly(*chunk);
            // Continue returns null while work remains. With a budget of zero each call does as
            // little as it can, and a failing chunk leaves the loop through the exception.
            while (!run->Continue(std::chrono::steady_clock::duration::zero())) {
            }
        } catch (const Error& e) {
            sliced = e.what();
        }
    }
    EXPECT_EQ(compiled, direct);
    EXPECT_EQ(sliced, direct);
    EXPECT_TRUE(runtime.Assemblies().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblyRejection,
    ::testing::Values(BadChunk{"syntax error", "local Game = {\nfunction Game:OnStarted( end\n",
                               "Broken.dll:2:"},
                      BadChunk{"error raised while running", "local Game = {}\n\nerror('no config')\nreturn {Game = Game}",
                               "Broken.dll:3: no config"},
                      BadChunk{"runtime fault while running", "local t = nil\nreturn t.x", "Broken.dll:2: attempt to index"},
                      BadChunk{"not a table", "return 42", "must return a table of classes"},
                      BadChunk{"class that is not a table", "return { Game = 1 }", "class 'Game' must be a table"},
                      BadChunk{"class under a number key", "return { {} }", "class names must be texts"},
                      BadChunk{"yield at the top level", "local x = 1\ncoroutine.yield(x)\nreturn {}",
                               "attempt to yield from outside a coroutine"},
                      BadChunk{"binary garbage", "\x1bLua\x54\x00garbage", "Broken.dll"}),
    [](const auto& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores: "not a table" becomes
        // "not_a_table". The cast matters because isalnum is undefined for negative char values.
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Compile is called on the class, without a runtime, so it can run on another thread. The chunk
// writes the global Shared and reads it back, which shows that a compiled chunk gets a working set
// of globals when it is run later.
TEST_F(AssemblyLoading, ACompiledChunkRunsLikeItsText) {
    std::optional<CompiledChunk> chunk;
    std::thread([&] {
        chunk.emplace(HotUpdateRuntime::Compile("MainCode.dll", ToBytes(R"(
            local Game = {}
            Shared = "own"
            Probe.Note("ran " .. tostring(Shared))
            return { Game = Game }
        )")));
    }).join();
    ASSERT_TRUE(chunk);
    auto assembly = runtime.LoadAssembly(*chunk);
    EXPECT_EQ(assembly->ClassNames(), (Strings{"Game"}));
    EXPECT_EQ(runtime.FindAssembly("MainCode.dll"), assembly);
    EXPECT_EQ(TakeNotes(), (Strings{"ran own"}));
    // The name is taken now, whichever form comes next.
    EXPECT_THROW(runtime.LoadAssembly(*chunk), Error);
}

// A top level that runs long: loops at the top, inside a coroutine of its own, inside a
// protected call, and inside a comparator that C code calls (where it cannot pause).
constexpr const char* kLongTopLevel = R"(
    local total = 0
    for i = 1, 200000 do total = total + i % 7 end
    local numbers = coroutine.wrap(function()
        for i = 1, 3 do
            local spin = 0
            for j = 1, 50000 do spin = spin + j end
            coroutine.yield(i * 10)
        end
    end)
    local got = { numbers(), numbers(), numbers() }
    local ok, why = pcall(function()
        local spin = 0
        for j = 1, 100000 do spin = spin + j end
        error("inside pcall")
    end)
    local list = {}
    for i = 1, 300 do list[i] = (i * 7919) % 300 end
    table.sort(list, function(a, b)
        local spin = 0
        for j = 1, 20 do spin = spin + j end
        return a < b
    end)
    Probe.Note(total .. " " .. table.concat(got, ",") .. " " .. tostring(ok) .. " " .. tostring(why:match("inside pcall")))
    Probe.Note(list[1] .. "-" .. list[300])
    local Game = {}
    function Game.Sum() return total end
    return { Game = Game }
)";

// Waits for the thread before returning, so the references the lambda holds to name, source and
// chunk stay valid throughout.
std::optional<CompiledChunk> CompiledOffThread(const std::string& name, const std::string& source) {
    std::optional<CompiledChunk> chunk;
    std::thread([&] { chunk.emplace(HotUpdateRuntime::Compile(name, ToBytes(source))); }).join();
    return chunk;
}

TEST_F(AssemblyLoading, ARunInSlicesGivesWhatOneRunGivesWhileOtherScriptsRunBetween) {
    // The uncut run supplies the reference notes: "599997 10,20,30 false inside pcall" and
    // "0-299". The total is 28571 full rounds of 21 plus 1 + 2 + 3; the list is a shuffled 0 to
    // 299, because 7919 and 300 share no factor.
    Load("Whole.dll", kLongTopLevel);
    const Strings whole = TakeNotes();

    auto chunk = CompiledOffThread("Sliced.dll", kLongTopLevel);
    ASSERT_TRUE(chunk);
    auto run = runtime.StartAssembly(*chunk);
    std::shared_ptr<Assembly> assembly;
    int slices = 0;
    while (!(assembly = run->Continue(std::chrono::steady_clock::duration::zero()))) {
        // Counts the calls that came back unfinished. Between.dll is tied to the first of them,
        // since a second load under its name would raise.
        ++slices;
        // Other scripts run between slices, in the same runtime.
        if (slices == 1) Load("Between.dll", "Probe.Note('between') return { Other = {} }");
    }
    EXPECT_GT(slices, 1);
    Strings expected = whole;
    // The long chunk notes its results only at its very end, so the note made after the first
    // slice comes before both of them.
    expected.insert(expected.begin(), "between");
    EXPECT_EQ(TakeNotes(), expected);
    EXPECT_EQ(assembly->ClassNames(), (Strings{"Game"}));
    EXPECT_EQ(runtime.FindAssembly("Sliced.dll"), assembly);
    // A taken name is refused when the run is started, before a single slice has run.
    EXPECT_THROW(runtime.StartAssembly(*chunk), Error);
}

TEST_F(AssemblyLoading, ARunDroppedBeforeItsEndRegistersNothingAndLeavesTheNameFree) {
    auto chunk = CompiledOffThread("Dropped.dll", kLongTopLevel);
    ASSERT_TRUE(chunk);
    {
        auto run = runtime.StartAssembly(*chunk);
        // One slice is far too short for the loops, so the run is still unfinished when the block
        // ends and drops it.
        EXPECT_EQ(run->Continue(std::chrono::steady_clock::duration::zero()), nullptr);
    }
    // Collecting here makes the runtime deal with the remains of the half-finished run before the
    // checks and the second start.
    runtime.CollectGarbage();
    EXPECT_EQ(runtime.FindAssembly("Dropped.dll"), nullptr);
    EXPECT_TRUE(TakeNotes().empty());
    auto again = runtime.StartAssembly(*chunk);
    std::shared_ptr<Assembly> assembly;
    // The hour is an upper limit for one call, not a waiting time. The new run begins at the top
    // of the chunk, so both notes appear.
    while (!(assembly = again->Continue(std::chrono::hours(1)))) {
    }
    EXPECT_EQ(assembly->ClassNames(), (Strings{"Game"}));
    EXPECT_EQ(TakeNotes().size(), 2u);
}

TEST_F(AssemblyLoading, LoadingTheSameNameTwiceRaisesAndKeepsTheFirst) {
    auto first = Load("MainCode.dll", "return { Game = {} }");
    EXPECT_THROW(Load("MainCode.dll", "return { Other = {} }"), Error);
    EXPECT_EQ(runtime.FindAssembly("MainCode.dll"), first);
    EXPECT_EQ(runtime.Assemblies().size(), 1u);
}

TEST_F(AssemblyLoading, GlobalsOfOneAssemblyAreNotSeenByAnother) {
    Load("A.dll", R"(
        Shared = "from A"
        function Helper() return "A" end
        Probe.Note(tostring(Shared))
    )");
    // B reads both names before it writes its own Shared, so each nil speaks about A's globals. C
    // then shows that B's write stayed inside B as well.
    Load("B.dll", R"(
        Probe.Note(tostring(Shared))
        Probe.Note(tostring(Helper))
        Shared = "from B"
    )");
    Load("C.dll", "Probe.Note(tostring(Shared))");
    EXPECT_EQ(TakeNotes(), (Strings{"from A", "nil", "nil", "nil"}));
}

TEST_F(AssemblyLoading, ChunksSeeTheSafeLibraryButNotFilesProcessesOrLoaders) {
    // Reading a missing global gives nil instead of raising, so tostring can list the absent ones.
    // The os table itself is present with time but without execute, so it is cut down field by
    // field.
    Load("Probe.dll", R"(
        Probe.Note(string.format("%d-%s", 7, math.type(1)))
        Probe.Note(table.concat({ type(pairs), type(os.time) }, ","))
        Probe.Note(table.concat({ tostring(io), tostring(os.execute), tostring(require),
                                  tostring(load), tostring(dofile), tostring(debug) }, ","))
    )");
    EXPECT_EQ(TakeNotes(), (Strings{"7-integer", "function,function", "nil,nil,nil,nil,nil,nil"}));
}

TEST_F(AssemblyLoading, RefusesAPrecompiledChunkWithAReadableError) {
    // string.dump gives the runtime's own precompiled form of a function: well formed,
    // and still refused, since nothing outside can be trusted to be.
    std::string compiled;
    // Has to be registered before the load, because the chunk calls Keep from its top level.
    runtime.Api().Module("Compiler").Function("Keep", [&compiled](ScriptCall& call) { compiled = call.Text(1); });
    Load("Compiler.dll", R"(
        Compiler.Keep(string.dump(function() return { Compiled = { answer = 42 } } end))
    )");
    // An empty text is a valid Lua chunk and would load, so the refusal below would be tested with
    // the wrong input.
    ASSERT_FALSE(compiled.empty());
    try {
        runtime.LoadAssembly("Compiled.dll", ToBytes(compiled));
        FAIL() << "a precompiled chunk was loaded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("LoadAssembly Compiled.dll: the assembly is a precompiled (binary) Lua chunk"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(runtime.FindAssembly("Compiled.dll"), nullptr);
}

TEST_F(AssemblyLoading, PrintWritesToTheEngineLog) {
    Load("Print.dll", R"(print("hello", 1, true, nil))");
    // As in standard Lua, print joins its arguments with tabs and writes nil as a word.
    EXPECT_TRUE(log.Contains("hello\t1\ttrue\tnil"));
}

}  // namespace
}  // namespace bs::test
