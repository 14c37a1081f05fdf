// Requests made as soon as their address is known change when bytes move, not what the
// stages see: a boot with them and one without log the same lines in the same order,
// show the same status texts, store the same files and version keys. A sequence that
// halts keeps nothing of what was asked ahead for the stages after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends/sqlite/sqlite_settings_store.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

// What a boot shows of itself, as far as requests made ahead must leave it alone.
struct Seen {
    int status = -1;
    std::vector<std::string> log;       // level and message, the data folder's path as DATA
    std::vector<std::string> statuses;  // the loading screen's status texts, in order
    std::set<std::string> compiles;     // the code compiled, from the trace
    std::multiset<std::string> loaded;  // the assemblies loaded into the game's state, from the trace
    bool loadedAhead = false;           // any of them before its turn
    std::map<std::string, Bytes> files; // the data folder but for its settings store and lock
    std::map<std::string, std::string> keys;
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

class RequestsAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.Save();
        ASSERT_EQ(RunBootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl()), Out(),
                               Out()),
                  0)
            << ReadText(Out());
        for (const auto& entry : std::filesystem::directory_iterator(server.Root() / "HotUpdate")) {
            const std::string name = entry.path().filename().string();
            for (const char* assembly : {"VelmAndroidJni", "GameLib", "MainCode"})
                if (name.rfind(std::string("1.0.1_") + assembly + ".dll_", 0) == 0) hotUpdate[assembly] = name;
        }
        ASSERT_EQ(hotUpdate.size(), 3u);
    }

    std::filesystem::path Out() const { return work.Path() / "out.txt"; }

    Seen Boot(const std::filesystem::path& data, bool ahead) {
        const std::string logPath = (work.Path() / "run.log").string();
        const std::string tracePath = (work.Path() / "trace.json").string();
        std::vector<std::string> args = RunArguments(
            {.cdn = server.BaseUrl(), .package = package.Path().string(), .data = data.string(), .log = logPath});
        args.insert(args.end(), {"--trace", tracePath});
        if (!ahead) args.push_back("--no-requests-ahead");
        Seen seen;
        seen.status = RunBootshell(args, Out(), Out());
        for (const std::string& line : Lines(ReadText(logPath))) {
            const std::size_t tab = line.find('\t');
            seen.log.push_back(Replace(line.substr(tab + 1), data.string(), "DATA"));
            // The run ends in the frame the game's object exists; whether the game's own
            // first frame ran before that depends on when the last step was handed over.
            if (seen.log.back().find("Example game 1.0.1 started") != std::string::npos) break;
        }
        std::vector<std::pair<double, std::string>> stages;
        const nlohmann::json trace = nlohmann::json::parse(std::ifstream(tracePath));
        for (const auto& e : trace["traceEvents"])
            if (e["ph"] == "X" && e["cat"] == "stage")
                stages.emplace_back(e["ts"].get<double>(), e["name"]);
            else if (e["ph"] == "X" && e["cat"] == "code" && e["name"].get<std::string>().rfind("compile", 0) == 0)
                seen.compiles.insert(e["name"].get<std::string>());
            else if (e["ph"] == "X" && e["cat"] == "code" && e["name"].get<std::string>().rfind("load ", 0) == 0) {
                const std::string name = e["name"];
                seen.loadedAhead = seen.loadedAhead || name.rfind("load ahead ", 0) == 0;
                seen.loaded.insert(name.substr(name.rfind(' ') + 1));
            }
        std::sort(stages.begin(), stages.end());
        for (const auto& [ts, name] : stages) seen.statuses.push_back(name);
        const std::string store = SqliteSettingsStore::DefaultPath(data.string());
        // The folder's lock names the process that held it.
        for (auto& [path, bytes] : TreeOf(data))
            if ((data / path).string().rfind(store, 0) != 0 && path != "bootshell.lock") seen.files[path] = std::move(bytes);
        SqliteSettingsStore settings(store);
        for (const std::string key : {"aotversion", "aotbgpath", "assemblyversionGameLib.dll.bytes",
                                      "assemblyversionMainCode.dll.bytes"})
            seen.keys[key] = settings.GetString(key);
        return seen;
    }

    ContentServer server;
    ExampleSource source;
    TempDir package, work;
    std::map<std::string, std::string> hotUpdate;  // assembly -> its file name
};

TEST_F(RequestsAheadTest, ColdAndWarmBootsSeeTheSameWithAndWithoutThem) {
    TempDir with, without;
    for (const char* boot : {"cold", "warm"}) {
        SCOPED_TRACE(boot);
        const Seen a = Boot(with.Path(), true);
        const Seen b = Boot(without.Path(), false);
        ASSERT_EQ(a.status, 0) << ReadText(Out());
        ASSERT_EQ(b.status, 0) << ReadText(Out());
        EXPECT_EQ(a.log, b.log);
        EXPECT_EQ(a.statuses, b.statuses);
        EXPECT_FALSE(a.statuses.empty());
        EXPECT_EQ(a.keys, b.keys);
        EXPECT_EQ(a.keys.at("assemblyversionMainCode.dll.bytes"), "1.0.1");
        ASSERT_EQ(a.files.size(), b.files.size());
        for (const auto& [path, bytes] : b.files) {
            ASSERT_TRUE(a.files.count(path)) << path;
            EXPECT_TRUE(a.files.at(path) == bytes) << path;
        }
        EXPECT_TRUE(a.files.count(hotUpdate["MainCode"]));
        // A warm boot compiles the copies it verified ahead, and at their turn nothing.
        if (std::string(boot) == "warm") {
            EXPECT_EQ(a.compiles, (std::set<std::string>{"compile ahead GameLib.dll", "compile ahead MainCode.dll"}));
        } else {
            EXPECT_EQ(a.compiles, (std::set<std::string>{"compile GameLib.dll", "compile MainCode.dll"}));
        }
        EXPECT_EQ(b.compiles, (std::set<std::string>{"compile GameLib.dll", "compile MainCode.dll"}));
        // Each loaded once: ahead of its turn or at it, whichever came first.
        for (const Seen* seen : {&a, &b})
            EXPECT_EQ(seen->loaded, (std::multiset<std::string>{"GameLib.dll", "MainCode.dll"}));
        EXPECT_FALSE(b.loadedAhead);
    }
}

struct HaltCase {
    const char* name;
    // The server's file that ends the sequence: answered 404, or with damaged bytes.
    const char* halting;
    bool missing;
};

class RequestsAheadHaltTest : public RequestsAheadTest, public ::testing::WithParamInterface<HaltCase> {};

// Whatever the stage that halts, what was asked ahead for the stages after it is
// cancelled: no file, no partial download of it, no line about it.
TEST_P(RequestsAheadHaltTest, AHaltCancelsWhatWasAskedAheadAndStoresNothingOfIt) {
    const HaltCase& c = GetParam();
    std::string halting = c.halting;
    if (hotUpdate.count(halting)) halting = "HotUpdate/" + hotUpdate[halting];
    if (c.missing) {
        server.FailWith("/" + halting, 404);
    } else {
        // Not a document, or packed files that no longer unpack: the stage fails.
        WriteText(server.Root() / halting, std::string(4096, 'x'));
    }
    // Asked ahead and still arriving when the sequence halts.
    const std::string mainCode = "HotUpdate/" + hotUpdate["MainCode"];
    server.Trickle("/" + mainCode, std::chrono::milliseconds(5));
    server.Trickle("/StreamingAssets/AssetBundles/base.bundle", std::chrono::milliseconds(5));

    TempDir data;
    const Seen seen = Boot(data.Path(), true);
    EXPECT_EQ(seen.status, 3) << ReadText(Out());
    for (const auto& [path, bytes] : seen.files) {
        EXPECT_EQ(path.find("MainCode"), std::string::npos) << path;
        EXPECT_EQ(path.find("base.bundle"), std::string::npos) << path;
    }
    for (const std::string& line : seen.log) {
        EXPECT_EQ(line.find(hotUpdate["MainCode"]), std::string::npos) << line;
        EXPECT_EQ(line.find("base.bundle"), std::string::npos) << line;
    }
    EXPECT_EQ(seen.keys.at("assemblyversionMainCode.dll.bytes"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Stages, RequestsAheadHaltTest,
    ::testing::Values(HaltCase{"Configuration", "GameConf/hotUpdateConf_1.0.0.json", false},
                      HaltCase{"Manifest", "HotUpdate/dll_1.0.1.json", true},
                      HaltCase{"Metadata", "VelmAndroidJni", false},
                      HaltCase{"Code", "GameLib", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bs::test
