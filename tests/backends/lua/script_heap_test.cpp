#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "backends/lua/lua_state.h"
#include "backends/lua/script_heap.h"
#include "tests/backends/lua/script_fixture.h"

namespace bs::test {
namespace {

// Runs `code` in the state as a protected call; the first result as text, or the error.
std::string RunScript(lua_State* L, const std::string& code) {
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::string error = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return error;
    }
    std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
    lua_pop(L, 1);
    return result;
}

// Tables and strings that grow, shrink and are freed, with a digest of what they held.
constexpr const char* kGrowAndShrink = R"(
    local total = 0
    for round = 1, 6 do
        local t = {}
        for i = 1, 20000 do t[i] = string.rep(string.char(65 + i % 26), i % 97) .. i end
        for i = 20000, 1, -1 do
            if i % 3 ~= 0 then t[i] = nil end
        end
        local kept = {}
        for i = 3, 20000, 3 do kept[#kept + 1] = t[i] end
        t = nil
        collectgarbage()
        for _, s in ipairs(kept) do total = (total + #s * 7 + s:byte(1)) % 1000000007 end
    end
    return tostring(total)
)";

TEST(ScriptHeap, ValuesSurviveGrowingShrinkingAndPagesFaultedInBesideThem) {
    const std::string expected = [] {
        lua::LuaState reference;
        luaL_openlibs(reference.L);
        return RunScript(reference.L, kGrowAndShrink);
    }();
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;

    lua::LuaState state;
    luaL_openlibs(state.L);
    // Another thread faults in the scripts' pages all the while, as a worker does before
    // a load: pages in use must keep what they hold.
    std::atomic<bool> done{false};
    std::thread preparing([&] {
        while (!done.load()) lua::PrepareScriptsForLoad(64u << 20);
    });
    const std::string result = RunScript(state.L, kGrowAndShrink);
    done = true;
    preparing.join();
    EXPECT_EQ(result, expected);
}

TEST(ScriptHeap, AStateOutlivesTheThreadThatMadeIt) {
    std::unique_ptr<lua::LuaState> state;
    std::thread([&] {
        state = std::make_unique<lua::LuaState>();
        luaL_openlibs(state->L);
        EXPECT_EQ(RunScript(state->L, "words = {} for i = 1, 5000 do words[i] = 'w' .. i end return #words"), "5000");
    }).join();
    // The thread and its own heaps are gone; the state goes on here, and is closed here.
    EXPECT_EQ(RunScript(state->L, "for i = 5001, 50000 do words[i] = 'w' .. i end return words[4999] .. words[50000]"),
              "w4999w50000");
    EXPECT_EQ(RunScript(state->L, "words = nil collectgarbage() return 'freed'"), "freed");
    state.reset();
}

std::size_t VirtualMemoryBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// A block the system cannot give is Lua's own memory error, which the script can catch,
// and the state works on afterwards.
TEST(ScriptHeap, MemoryThatCannotBeHadIsLuasMemoryError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
    lua::LuaState state;  // sets aside the scripts' address space before the limit
    luaL_openlibs(state.L);
    const std::size_t limit = VirtualMemoryBytes() + (256u << 20);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit addressSpace{limit, limit};
        if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) ::_exit(3);
        // 1.5 GiB: more than the scripts' space holds and than the limit leaves.
        const std::string failed = RunScript(state.L, R"(
            local ok, message = pcall(string.rep, "x", 3 << 29)
            return tostring(ok) .. " " .. tostring(message)
        )");
        if (failed != "false not enough memory") {
            std::fprintf(stderr, "%s\n", failed.c_str());
            ::_exit(1);
        }
        if (RunScript(state.L, "return #string.rep('y', 100000)") != "100000") ::_exit(2);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit (signal " << WTERMSIG(status) << ")";
    EXPECT_NE(WEXITSTATUS(status), 1) << "the failed allocation was not Lua's memory error";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the state did not work after the failure";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

using ScriptsFigure = ScriptFixture;

// The report's `memory_mb.scripts`: what the scripts hold, up with what they keep and
// down once they let it go.
TEST_F(ScriptsFigure, FollowsWhatTheScriptsHold) {
    const std::int64_t before = runtime.HeapBytes();
    // Each assembly's globals are its own; the string library is one table for all.
    Load("Holder.dll", R"(
        string.held = {}
        for i = 1, 4 do string.held[i] = string.rep(string.char(64 + i), 4 * 1024 * 1024) end
    )");
    const std::int64_t holding = runtime.HeapBytes();
    EXPECT_GE(holding - before, 16 << 20);
    EXPECT_LT(holding - before, 18 << 20);
    Load("Release.dll", "string.held = nil");
    runtime.CollectGarbage();
    EXPECT_LT(runtime.HeapBytes() - before, 1 << 20);
}

}  // namespace
}  // namespace bs::test
