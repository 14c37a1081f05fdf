#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <thread>

#include "tests/backends/lua/script_fixture.h"

namespace bs::test {
namespace {

using AssemblyLoading = ScriptFixture;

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

TEST_F(AssemblyLoading, AChunkThatReturnsNothingIsALibraryWithoutClasses) {
    auto assembly = Load("Lib.dll", "local x = 1");
    EXPECT_TRUE(assembly->ClassNames().empty());
}

struct BadChunk {
    const char* what;
    const char* source;
    const char* expected;  // part of the raised message
};

class AssemblyRejection : public ScriptFixture, public ::testing::WithParamInterface<BadChunk> {};

TEST_P(AssemblyRejection, RaisesWithTheScriptsMessageAndRegistersNothing) {
    const BadChunk& c = GetParam();
    try {
        Load("Broken.dll", c.source);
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

TEST_P(AssemblyRejection, CompiledOnAnotherThreadFailsWithTheSameText) {
    const BadChunk& c = GetParam();
    std::string direct;
    try {
        Load("Broken.dll", c.source);
    } catch (const Error& e) {
        direct = e.what();
    }
    ASSERT_FALSE(direct.empty()) << c.what;
    // Compiled off this thread, as the boot does; run (when it compiles) on this one.
    std::string compiled;
    std::optional<CompiledChunk> chunk;
    std::thread([&] {
        try {
            chunk.emplace(HotUpdateRuntime::Compile("Broken.dll", ToBytes(c.source)));
        } catch (const Error& e) {
            compiled = e.what();
        }
    }).join();
    if (chunk) {
        try {
            runtime.LoadAssembly(*chunk);
        } catch (const Error& e) {
            compiled = e.what();
        }
    }
    EXPECT_EQ(compiled, direct);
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
                      BadChunk{"binary garbage", "\x1bLua\x54\x00garbage", "Broken.dll"}),
    [](const auto& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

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
    Load("B.dll", R"(
        Probe.Note(tostring(Shared))
        Probe.Note(tostring(Helper))
        Shared = "from B"
    )");
    Load("C.dll", "Probe.Note(tostring(Shared))");
    EXPECT_EQ(TakeNotes(), (Strings{"from A", "nil", "nil", "nil"}));
}

TEST_F(AssemblyLoading, ChunksSeeTheSafeLibraryButNotFilesProcessesOrLoaders) {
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
    runtime.Api().Module("Compiler").Function("Keep", [&compiled](ScriptCall& call) { compiled = call.Text(1); });
    Load("Compiler.dll", R"(
        Compiler.Keep(string.dump(function() return { Compiled = { answer = 42 } } end))
    )");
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
    EXPECT_TRUE(log.Contains("hello\t1\ttrue\tnil"));
}

}  // namespace
}  // namespace bs::test
