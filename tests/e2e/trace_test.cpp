// `run --trace FILE`: the boot's timeline as Trace Event JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

// Boots once with a trace, sorts its events by category in a single pass, then checks which
// threads ran each category and which names appeared.
TEST(TraceTest, TheTimelineShowsFramesAndStagesOnTheMainThreadAndFileWorkOnWorkers) {
    TempDir work;
    const auto trace = work.Path() / "trace.json";
    const auto out = work.Path() / "out.txt";
    ASSERT_EQ(RunBootshell({"run", "--data", (work.Path() / "data").string(), "--fps", "60", "--timeout",
                            kRunTimeoutSeconds, "--trace", trace.string()},
                           out, out),
              0)
        << ReadText(out);
    const auto events = nlohmann::json::parse(std::ifstream(trace))["traceEvents"];
    std::map<int, std::string> threadNames;
    std::map<std::string, std::set<int>> threadsOf;  // category -> threads it ran on
    std::set<std::string> stages, transfers, fileWork;
    for (const auto& e : events) {
        // Metadata events only name a thread. They are skipped here because the checks below
        // expect a duration and a category.
        if (e["ph"] == "M") {
            threadNames[e["tid"]] = e["args"]["name"];
            continue;
        }
        ASSERT_EQ(e["ph"], "X");
        EXPECT_GE(e["dur"].get<double>(), 0.0);
        const std::string category = e["cat"], name = e["name"];
        threadsOf[category].insert(e["tid"].get<int>());
        if (category == "stage") stages.insert(name);
        if (category == "transfer") transfers.insert(name);
        // Keeps the first word only, so "store a.dll" counts as "store"; a name without a space is
        // kept whole.
        if (category == "file") fileWork.insert(name.substr(0, name.find(' ')));
    }
    // Exactly one thread may run frames. Stopping here also keeps the next line from dereferencing
    // begin() of an empty set, as when the trace holds no events.
    ASSERT_EQ(threadsOf["frame"].size(), 1u);
    EXPECT_EQ(threadNames[*threadsOf["frame"].begin()], "main");
    // Without this, a trace with no file work would pass the loop below unchecked.
    ASSERT_FALSE(threadsOf["file"].empty());
    // A thread that no metadata event named reads as an empty string and fails the prefix test.
    for (int tid : threadsOf["file"]) EXPECT_EQ(threadNames[tid].rfind("worker ", 0), 0u) << threadNames[tid];
    EXPECT_TRUE(stages.count("加载配置...")) << "the configuration stage";
    EXPECT_TRUE(stages.count("加载代码...")) << "the code stage";
    EXPECT_EQ(fileWork, (std::set<std::string>{"hash", "inflate", "store"})) << "the example is packed, not signed";
    bool configurationFetched = false;
    for (const std::string& url : transfers)
        configurationFetched = configurationFetched || url.find("GameConf/hotUpdateConf_1.0.0.json") != std::string::npos;
    EXPECT_TRUE(configurationFetched);
}

}  // namespace
}  // namespace bs::test
