// A native host that floods the player with lines, through the built program: what
// it sends is read only as fast as the game takes it, so memory stays bounded whatever
// the flood's size, and a flood of bad lines is a few error lines, not one each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

// Under AddressSanitizer freed memory waits in a quarantine of up to 256 MB, so the
// resident size measures the sanitizer, not the run.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeansMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeMeansMemory = false;
#else
constexpr bool kResidentSizeMeansMemory = true;
#endif
#else
constexpr bool kResidentSizeMeansMemory = true;
#endif

TEST(FloodingHostTest, AHostWritingAHundredMegabytesLeavesMemoryBoundedAndTheLogShort) {
    struct Case {
        const char* name;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"valid", R"({"object":"AndroidMsgReceive","method":"GetUUID","data":")" + std::string(100, 'u') + "\"}"},
        {"garbage", std::string(120, 'g')},
    };
    TempDir work;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = (work.Path() / (std::string(c.name) + ".json")).string();
        const std::string log = (work.Path() / (std::string(c.name) + ".log")).string();
        // 100 MB, far faster than any game takes messages: unbounded, it is all read at once.
        const std::string host = "yes '" + c.line + "' | head -c 100000000";
        const std::vector<std::string> args = {"run", "--data", (work.Path() / c.name).string(), "--fps", "0",
                                               "--until", "frames:300", "--timeout", kRunTimeoutSeconds,
                                               "--report", report, "--log", log, "--host", host};
        ASSERT_EQ(RunBootshell(args, work.Path() / "out.txt", work.Path() / "out.txt"), 0)
            << ReadText(work.Path() / "out.txt");
        const auto facts = nlohmann::json::parse(ReadText(report));
        const double growth = facts["memory_mb"]["peak"].get<double>() - facts["memory_mb"]["start"].get<double>();
        // Read as fast as the pipe gives it, the flood piles up in memory as it arrives;
        // bounded, the run grows by the queue's few megabytes and the console's newest
        // entries.
        if (kResidentSizeMeansMemory) {
            EXPECT_LT(growth, 64.0) << facts.dump();
        }
        int hostErrors = 0;
        for (const std::string& line : Lines(ReadText(log)))
            if (line.find("HostProcess: skipped") != std::string::npos) ++hostErrors;
        // The run lasts a few seconds at most: a line a second.
        EXPECT_LT(hostErrors, 30);
    }
}

}  // namespace
}  // namespace bs::test
