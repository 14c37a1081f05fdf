// The base bundle is fetched at every start; a warm start asks only whether it changed
// and opens the copy kept in the data folder on a 304. A kept copy that fails the
// download's checks is downloaded whole, and the game starts either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"
#include "tests/support/publish/example_source.h"

namespace bs::test {
namespace {

// The base bundle's answers in one boot: the status codes, in order.
struct BundleAnswers {
    std::vector<long> codes;
    std::string log;
};

class KeptCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.Save();
        ASSERT_EQ(RunBootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl()), Out(),
                               Out()),
                  0)
            << ReadText(Out());
    }

    std::filesystem::path Out() const { return work.Path() / "out.txt"; }
    std::filesystem::path Kept() const { return data.Path() / "base.bundle"; }

    BundleAnswers Boot(std::vector<std::string> extra = {}) {
        const std::string logPath = (work.Path() / "run.log").string();
        const std::string reportPath = (work.Path() / "report.json").string();
        std::vector<std::string> args = RunArguments({.cdn = server.BaseUrl(),
                                                      .package = package.Path().string(),
                                                      .data = data.Path().string(),
                                                      .log = logPath,
                                                      .report = reportPath});
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(RunBootshell(args, Out(), Out()), 0) << ReadText(Out()) << ReadText(logPath);
        BundleAnswers answers;
        answers.log = ReadText(logPath);
        EXPECT_NE(answers.log.find("Example game 1.0.1 started"), std::string::npos) << answers.log;
        const nlohmann::json report = nlohmann::json::parse(std::ifstream(reportPath));
        for (const auto& r : report["requests"])
            if (r["url"].get<std::string>().ends_with("AssetBundles/base.bundle")) answers.codes.push_back(r["code"]);
        return answers;
    }

    ContentServer server;
    ExampleSource source;
    TempDir package, data, work;
};

TEST_F(KeptCopyTest, AWarmBootGetsA304ForTheBaseBundleWithAndWithoutRequestsAhead) {
    EXPECT_EQ(Boot().codes, std::vector<long>{200});
    ASSERT_TRUE(std::filesystem::exists(Kept()));
    EXPECT_EQ(Boot().codes, std::vector<long>{304});
    EXPECT_EQ(Boot({"--no-requests-ahead"}).codes, std::vector<long>{304});
}

TEST_F(KeptCopyTest, AKeptCopyThatDoesNotOpenIsDownloadedWhole) {
    Boot();
    ASSERT_TRUE(std::filesystem::exists(Kept()));
    std::filesystem::resize_file(Kept(), std::filesystem::file_size(Kept()) / 2);
    const BundleAnswers damaged = Boot();
    EXPECT_EQ(damaged.codes, (std::vector<long>{304, 200}));
    EXPECT_NE(damaged.log.find("kept copy of base.bundle does not open; downloading it whole"), std::string::npos)
        << damaged.log;
    // The new copy serves the next start.
    EXPECT_EQ(Boot().codes, std::vector<long>{304});
}

}  // namespace
}  // namespace bs::test
