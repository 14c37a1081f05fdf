// The base bundle and the logo are fetched at every start; a warm start asks only
// whether they changed and uses the copies kept in the data folder on a 304. A kept copy
// that fails the download's checks (it does not open or decode; a signed release's
// index refuses it) is downloaded whole, and the game starts either way.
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

// One kept file: the end of its address and its copy in the data folder.
struct KeptFile {
    const char* name;
    const char* urlEnd;
    const char* copy;
    // What the warning names it by.
    const char* label;
};

const KeptFile kBaseBundle{"BaseBundle", "AssetBundles/base.bundle", "base.bundle", "base.bundle"};
const KeptFile kLogo{"Logo", "StreamingAssets/game_logo.png", "kept_game_logo.png", "StreamingAssets/game_logo.png"};

// The answers in one boot: each kept file's status codes, in order.
struct Answers {
    std::vector<long> bundle;
    std::vector<long> logo;
    std::string log;
    const std::vector<long>& For(const KeptFile& file) const { return &file == &kLogo ? logo : bundle; }
};

class KeptCopyTest : public ::testing::Test {
protected:
    void Publish(const std::vector<std::string>& extra = {}) {
        source.Save();
        std::vector<std::string> args = PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl());
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(RunBootshell(args, Out(), Out()), 0) << ReadText(Out());
    }
    void PublishSigned() {
        ASSERT_EQ(RunBootshell({"keygen", "--out", keys.Path().string()}, Out(), Out()), 0) << ReadText(Out());
        Publish({"--sign", (keys.Path() / "release_key_private.pem").string()});
    }

    std::filesystem::path Out() const { return work.Path() / "out.txt"; }
    std::filesystem::path Kept(const KeptFile& file) const { return data.Path() / file.copy; }

    Answers Boot(std::vector<std::string> extra = {}) {
        const std::string logPath = (work.Path() / "run.log").string();
        const std::string reportPath = (work.Path() / "report.json").string();
        std::vector<std::string> args = RunArguments({.cdn = server.BaseUrl(),
                                                      .package = package.Path().string(),
                                                      .data = data.Path().string(),
                                                      .log = logPath,
                                                      .report = reportPath});
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(RunBootshell(args, Out(), Out()), 0) << ReadText(Out()) << ReadText(logPath);
        Answers answers;
        answers.log = ReadText(logPath);
        EXPECT_NE(answers.log.find("Example game 1.0.1 started"), std::string::npos) << answers.log;
        EXPECT_EQ(answers.log.find("logo not loaded"), std::string::npos) << answers.log;
        const nlohmann::json report = nlohmann::json::parse(std::ifstream(reportPath));
        for (const auto& r : report["requests"]) {
            const std::string url = r["url"];
            if (url.ends_with(kBaseBundle.urlEnd)) answers.bundle.push_back(r["code"]);
            if (url.ends_with(kLogo.urlEnd)) answers.logo.push_back(r["code"]);
        }
        return answers;
    }

    ContentServer server;
    ExampleSource source;
    TempDir package, data, work, keys;
};

TEST_F(KeptCopyTest, AWarmBootGetsA304ForTheBaseBundleAndTheLogoWithAndWithoutRequestsAhead) {
    Publish();
    const Answers cold = Boot();
    EXPECT_EQ(cold.bundle, std::vector<long>{200});
    EXPECT_EQ(cold.logo, std::vector<long>{200});
    for (const KeptFile* file : {&kBaseBundle, &kLogo}) ASSERT_TRUE(std::filesystem::exists(Kept(*file))) << file->name;
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--no-requests-ahead"}}) {
        const Answers warm = Boot(extra);
        EXPECT_EQ(warm.bundle, std::vector<long>{304}) << ::testing::PrintToString(extra);
        EXPECT_EQ(warm.logo, std::vector<long>{304}) << ::testing::PrintToString(extra);
    }
}

// A kept copy damaged on the device: truncated (the bundle does not open, the logo does
// not decode) in an unsigned release, one byte changed in a signed one.
struct KeptCopyDamage {
    const char* name;
    const KeptFile* file;
    bool signedRelease;
    const char* warning;
};

class DamagedKeptCopyTest : public KeptCopyTest, public ::testing::WithParamInterface<KeptCopyDamage> {};

TEST_P(DamagedKeptCopyTest, IsDownloadedWholeAndTheNewCopyServesTheNextStart) {
    const KeptCopyDamage& c = GetParam();
    if (c.signedRelease)
        PublishSigned();
    else
        Publish();
    Boot();
    const std::filesystem::path kept = Kept(*c.file);
    ASSERT_TRUE(std::filesystem::exists(kept));
    if (c.signedRelease) {
        std::fstream f(kept, std::ios::in | std::ios::out | std::ios::binary);
        const auto middle = static_cast<std::streamoff>(std::filesystem::file_size(kept) / 2);
        f.seekg(middle);
        const char byte = static_cast<char>(f.get() ^ 0x01);
        f.seekp(middle);
        f.put(byte);
    } else {
        std::filesystem::resize_file(kept, std::filesystem::file_size(kept) / 2);
    }
    const Answers damaged = Boot();
    EXPECT_EQ(damaged.For(*c.file), (std::vector<long>{304, 200}));
    EXPECT_NE(damaged.log.find(std::string("kept copy of ") + c.file->label + c.warning), std::string::npos)
        << damaged.log;
    EXPECT_EQ(Boot().For(*c.file), std::vector<long>{304});
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedKeptCopyTest,
    ::testing::Values(KeptCopyDamage{"BaseBundleThatDoesNotOpen", &kBaseBundle, false, " does not open; downloading it whole"},
                      KeptCopyDamage{"LogoThatDoesNotDecode", &kLogo, false, " failed its check ("},
                      KeptCopyDamage{"BaseBundleTheIndexRefuses", &kBaseBundle, true, " failed its check; downloading it whole"},
                      KeptCopyDamage{"LogoTheIndexRefuses", &kLogo, true, " failed its check (release check failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bs::test
