// A data folder damaged between two starts (a crash, a full disk, a user's tool): each
// kind of cached copy that cannot be read, unpacked, decoded or that fails its digest is
// downloaded again, the game starts, and the start after that uses the new copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/publish/example_source.h"
#include "tests/support/content_server/content_server.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/program/run_program.h"

namespace bs::test {
namespace {

enum class Damage { Truncate, Empty, FlipBit };

struct DamageCase {
    const char* name;
    // The start of the cached file's name in the data folder.
    const char* filePrefix;
    Damage damage;
};

void DamageFile(const std::filesystem::path& file, Damage damage) {
    Bytes bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 8u) << file;
    switch (damage) {
        case Damage::Truncate: bytes.resize(bytes.size() / 2); break;
        case Damage::Empty: bytes.clear(); break;
        case Damage::FlipBit: bytes[bytes.size() / 2] ^= 0x10; break;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class DamagedCacheTest : public ::testing::TestWithParam<DamageCase> {
protected:
    int Bootshell(const std::vector<std::string>& args) {
        return RunBootshell(args, work.Path() / "out.txt", work.Path() / "out.txt");
    }

    // Boots (until `until`, else until the game starts) and returns the file names the
    // content server was asked for.
    std::set<std::string> Boot(const std::string& until = {}) {
        const std::size_t before = server.RequestLog().size();
        const std::string logPath = (work.Path() / "run.log").string();
        std::vector<std::string> args = RunArguments(
            {.cdn = server.BaseUrl(), .package = package.Path().string(), .data = data.Path().string(), .log = logPath});
        if (!until.empty()) args.insert(args.end(), {"--until", until});
        const int status = Bootshell(args);
        log = ReadText(logPath);
        EXPECT_EQ(status, 0) << ReadText(work.Path() / "out.txt") << log;
        std::set<std::string> names;
        const auto requests = server.RequestLog();
        for (std::size_t i = before; i < requests.size(); ++i)
            names.insert(std::filesystem::path(requests[i]).filename().string());
        return names;
    }

    std::filesystem::path CachedFile(const std::string& prefix) const {
        for (const auto& entry : std::filesystem::directory_iterator(data.Path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path();
        return {};
    }

    ContentServer server;
    ExampleSource source;
    PackageFolder package;
    TempDir data;
    TempDir work;
    std::string log;
};

TEST_P(DamagedCacheTest, TheDamagedCopyIsDownloadedAgainAndTheGameStarts) {
    const DamageCase& c = GetParam();
    source.Save();
    ASSERT_EQ(Bootshell(PublishArguments(source.Path(), server.Root(), package.Path(), server.BaseUrl())),
              0)
        << ReadText(work.Path() / "out.txt");
    Boot();
    const std::filesystem::path file = CachedFile(c.filePrefix);
    ASSERT_FALSE(file.empty()) << "no cached " << c.filePrefix;
    const std::string name = file.filename().string();

    // Warm, but for the damaged copy.
    const std::set<std::string> warm = Boot();
    ASSERT_EQ(warm.count(name), 0u) << "the undamaged copy serves a warm start";
    DamageFile(file, c.damage);
    // The boot does not wait for a background picture downloaded again, so that run
    // goes on until the new copy is stored.
    const bool picture = std::string(c.filePrefix) == "bg01.png";
    const std::set<std::string> damaged = Boot(picture ? "log:background downloaded again: " : "");
    EXPECT_EQ(damaged.count(name), 1u) << name << " is downloaded again\n" << log;
    // That run may end before the game's start; the next one shows the game starting.
    if (!picture) {
        EXPECT_NE(log.find("Example game 1.0.1 started"), std::string::npos) << log;
    }

    // The new copy stands in for the next download.
    EXPECT_EQ(Boot().count(name), 0u) << log;
    EXPECT_NE(log.find("Example game 1.0.1 started"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedCacheTest,
    ::testing::Values(DamageCase{"MetadataTruncated", "1.0.1_VelmAndroidJni.dll_", Damage::Truncate},
                      DamageCase{"MetadataEmpty", "1.0.1_VelmAndroidJni.dll_", Damage::Empty},
                      DamageCase{"MetadataBitFlipped", "1.0.1_VelmAndroidJni.dll_", Damage::FlipBit},
                      DamageCase{"CodeTruncated", "1.0.1_GameLib.dll_", Damage::Truncate},
                      DamageCase{"CodeEmpty", "1.0.1_MainCode.dll_", Damage::Empty},
                      DamageCase{"CodeBitFlipped", "1.0.1_MainCode.dll_", Damage::FlipBit},
                      DamageCase{"PictureTruncated", "bg01.png", Damage::Truncate},
                      DamageCase{"PictureEmpty", "bg01.png", Damage::Empty},
                      DamageCase{"AnimationBundleTruncated", "bganimation", Damage::Truncate},
                      DamageCase{"AnimationBundleEmpty", "bganimation", Damage::Empty}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bs::test
